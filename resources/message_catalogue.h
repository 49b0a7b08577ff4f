// Texts of the message catalogue in the user's language, and named strings of the
// resource document.
#pragma once

#include <cstdint>

namespace Brisko {

// The entry's string in the current catalogue (never null). Lock-free; errno is the
// same after the call as before. A pointer stays valid while the library is loaded.
const char16_t* LookupMessage(uint32_t id);

// The named string of the resource document, or null.
const char16_t* GetResourceString(const char* name);

}  // namespace Brisko
