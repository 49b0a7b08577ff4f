// The facts about this system that every query carries: kernel release (key 1), LANG
// (key 4) and the random identifier of this load of the library (key 14).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "link/param_keys.h"

namespace Brisko {

using ParamMap = std::map<uint32_t, std::string>;

// Filled once while the library is loaded and only read afterwards.
const ParamMap& SystemFacts();

}  // namespace Brisko
