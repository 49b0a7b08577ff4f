// The POSIX error rule of the file layer: errno picks the code and message (replacing
// the operation's default code), the paths become parameters, and errno is attached as
// the POSIX cause.
#pragma once

#include <cstdint>
#include <string_view>

#include <brisko/error.h>

namespace Common {

// The code errno selects for an operation whose default code is defaultCode.
uint32_t PosixErrorCode(uint32_t defaultCode, int errnoValue);

Error PosixFileError(uint32_t defaultCode, int errnoValue, const SourceLocation& at);
Error PosixFileError(uint32_t defaultCode, int errnoValue, const SourceLocation& at,
                     std::string_view path);
Error PosixFileError(uint32_t defaultCode, int errnoValue, const SourceLocation& at,
                     std::string_view path1, std::string_view path2);

}  // namespace Common
