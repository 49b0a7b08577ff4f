// The query parameters that come from the product description.
#pragma once

#include <cstdint>
#include <string>

#include <brisko/brisko.h>

namespace Brisko {

inline constexpr uint32_t kParamProduct = 5;
inline constexpr uint32_t kParamProductExtra = 6;
inline constexpr uint32_t kParamVersion = 8;
inline constexpr uint32_t kParamBuild = 9;
inline constexpr uint32_t kParamProductNumber = 10;
inline constexpr uint32_t kParamLogMarker = 18;
inline constexpr uint32_t kParamSupplement = 19;
inline constexpr uint32_t kParamAutomatic = 34;

inline constexpr char kLogMarkerValue[] = "Log";
inline constexpr char kAutomaticValue[] = "Automatic";

// versionMajor "." versionMinor, in decimal.
std::string VersionText(const ProductProperty& product);

}  // namespace Brisko
