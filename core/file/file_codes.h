// Codes of the file layer (facility 0x0004), the catalogue text of each, and the
// error that reports an operation an object does not support.
#pragma once

#include <cstdint>

#include <brisko/error.h>

namespace Common::FileCode {
inline constexpr uint32_t kReadError = 0x40001;
inline constexpr uint32_t kEndOfFile = 0x40002;
inline constexpr uint32_t kWriteError = 0x40003;
inline constexpr uint32_t kDiskFull = 0x40004;
inline constexpr uint32_t kSeekError = 0x40005;
inline constexpr uint32_t kNotEnoughMemory = 0x40006;
inline constexpr uint32_t kOpenError = 0x40007;
inline constexpr uint32_t kDeleteError = 0x40008;
inline constexpr uint32_t kRenameError = 0x40009;
inline constexpr uint32_t kCreateError = 0x4000a;
inline constexpr uint32_t kDriveNotReady = 0x4000b;
inline constexpr uint32_t kReadOnly = 0x4000c;
inline constexpr uint32_t kCorrupted = 0x4000d;
inline constexpr uint32_t kNotSupported = 0x4000e;
inline constexpr uint32_t kCanceled = 0x4000f;
inline constexpr uint32_t kNotFound = 0x40011;
inline constexpr uint32_t kAlreadyExists = 0x40013;
inline constexpr uint32_t kAccessDenied = 0x40014;
inline constexpr uint32_t kLockFailed = 0x40017;
inline constexpr uint32_t kRecoverError = 0x4001a;
inline constexpr uint32_t kSecurityOpenForWrite = 0x40023;
}  // namespace Common::FileCode

namespace Common {

// The catalogue text of a file-layer code; null for a code without one.
const char16_t* FileMessage(uint32_t code);

// An error with the code and its catalogue text.
Error FileError(uint32_t code, const SourceLocation& at);

// "The operation is not supported." raised at the given place.
inline Error NotSupported(const SourceLocation& at) { return FileError(FileCode::kNotSupported, at); }

}  // namespace Common
