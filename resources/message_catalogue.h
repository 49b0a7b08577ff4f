// Texts of the message catalogue in the user's language, and named strings of the
// resource document.
//
// Threads: both calls may be made from any threads at once. A lookup reads the
// current-catalogue pointer once, without a lock; the language-change handler replaces
// that pointer while lookups run, and no catalogue is freed before unload, so a text
// obtained from an earlier catalogue stays readable. The resource document is opened
// once, by whichever thread asks first.
#pragma once

#include <cstdint>

namespace Brisko {

// The entry's string in the current catalogue (never null). Lock-free; errno is the
// same after the call as before. A pointer stays valid while the library is loaded.
const char16_t* LookupMessage(uint32_t id);

// The named string of the resource document, or null.
const char16_t* GetResourceString(const char* name);

}  // namespace Brisko
