// Registry errors that name the key path or value name they are about: the 16-bit text
// kind with one more 16-bit text, read as the wide-string parameter "Key" or "Value".
#pragma once

#include <cstdint>

#include <brisko/error.h>

namespace Common::Registry {

enum class ErrorParam { kKey, kValue };

// An error of the store with the code's catalogue text and text as the parameter param.
Error RegistryParamError(uint32_t code, const char* function, uint32_t line, ErrorParam param,
                         const char16_t* text) noexcept;

}  // namespace Common::Registry
