// The facts about this system that every query carries: kernel release (key 1), LANG
// (key 4) and the random identifier of this load of the library (key 14).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Brisko {

using ParamMap = std::map<uint32_t, std::string>;

inline constexpr uint32_t kParamKernelRelease = 1;
inline constexpr uint32_t kParamLang = 4;
inline constexpr uint32_t kParamLoadIdentifier = 14;

// Filled once while the library is loaded and only read afterwards.
const ParamMap& SystemFacts();

}  // namespace Brisko
