// Error kinds of the file layer whose records carry path texts next to their 16-bit
// message: "path", "path1" and "path2", or "path" and "name". The parameters are read
// through GetStringParam; everything else answers as the 16-bit text kind.
#pragma once

#include <string_view>

#include <brisko/error.h>

namespace Common {

Error PathError(uint32_t code, const SourceLocation& at, const char16_t* text,
                std::string_view path) noexcept;
Error TwoPathError(uint32_t code, const SourceLocation& at, const char16_t* text,
                   std::string_view path1, std::string_view path2) noexcept;
Error PathNameError(uint32_t code, const SourceLocation& at, const char16_t* text,
                    std::string_view path, std::string_view name) noexcept;

// The value form of SetCause: error with cause as its first record's whole cause chain.
inline Error WithCause(Error error, const Error& cause) noexcept {
  SetCause(error, cause);
  return error;
}

}  // namespace Common
