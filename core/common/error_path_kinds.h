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

// A copy of error's first record with cause as its whole cause chain (error itself
// is untouched). Success stays success; when memory is short the result is error.
Error WithCause(const Error& error, const Error& cause) noexcept;

}  // namespace Common
