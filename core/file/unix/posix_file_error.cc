// The errno-to-code table of the file layer.
#include "core/file/unix/posix_file_error.h"

#include <cerrno>

#include "core/common/error_path_kinds.h"
#include "core/file/file_codes.h"

namespace Common {

// Turns a raw errno into the file layer's Error. Each PosixFileError overload first lets
// PosixErrorCode pick the code, then takes the message from that same code, so code and text can't
// disagree, and attaches the untranslated errno last. The overloads differ in how many paths
// become parameters of the record.
uint32_t PosixErrorCode(uint32_t defaultCode, int errnoValue) {
  switch (errnoValue) {
    case EPERM:
    case EACCES:
    case ETXTBSY:
      // A lock refused by another holder keeps reading "Failed to lock the file.".
      return defaultCode == FileCode::kLockFailed ? defaultCode : FileCode::kAccessDenied;
    case ENOENT: return FileCode::kNotFound;
    case ENOMEM: return FileCode::kNotEnoughMemory;
    case EBUSY:
    case ENODEV:
    case ENOMEDIUM: return FileCode::kDriveNotReady;
    case EEXIST: return FileCode::kAlreadyExists;
    case ENOSPC: return FileCode::kDiskFull;
    case EROFS: return FileCode::kReadOnly;
    case EOPNOTSUPP: return FileCode::kNotSupported;
    // An errno without a row, such as EIO or EINVAL, keeps the caller's default: a read that fails
    // with EIO stays 0x40001, a seek that fails with EINVAL stays 0x40005.
    default: return defaultCode;
  }
}

Error PosixFileError(uint32_t defaultCode, int errnoValue, const SourceLocation& at) {
  const uint32_t code = PosixErrorCode(defaultCode, errnoValue);
  Error error(code, at, FileMessage(code));
  AddPosixError(error, errnoValue);
  return error;
}

Error PosixFileError(uint32_t defaultCode, int errnoValue, const SourceLocation& at,
                     std::string_view path) {
  const uint32_t code = PosixErrorCode(defaultCode, errnoValue);
  Error error = PathError(code, at, FileMessage(code), path);
  AddPosixError(error, errnoValue);
  return error;
}

Error PosixFileError(uint32_t defaultCode, int errnoValue, const SourceLocation& at,
                     std::string_view path1, std::string_view path2) {
  const uint32_t code = PosixErrorCode(defaultCode, errnoValue);
  Error error = TwoPathError(code, at, FileMessage(code), path1, path2);
  AddPosixError(error, errnoValue);
  return error;
}

}  // namespace Common
