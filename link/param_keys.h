// The keys of the query parameters, in one place for the link code that writes them and
// the token reader that reads them back.
#pragma once

#include <cstdint>

namespace Brisko {

// System facts, filled at load.
inline constexpr uint32_t kParamKernelRelease = 1;
inline constexpr uint32_t kParamLang = 4;
inline constexpr uint32_t kParamLoadIdentifier = 14;

// The product description.
inline constexpr uint32_t kParamProduct = 5;
inline constexpr uint32_t kParamProductExtra = 6;
inline constexpr uint32_t kParamVersion = 8;
inline constexpr uint32_t kParamBuild = 9;
inline constexpr uint32_t kParamProductNumber = 10;

// The error: the full chain, or the location ids and the code chain.
inline constexpr uint32_t kParamErrorChain = 11;
inline constexpr uint32_t kParamCodeChain = 15;
inline constexpr uint32_t kParamLocationIds = 16;

// Markers and the caller's supplement.
inline constexpr uint32_t kParamLogMarker = 18;
inline constexpr uint32_t kParamSupplement = 19;
inline constexpr uint32_t kParamAutomatic = 34;

}  // namespace Brisko
