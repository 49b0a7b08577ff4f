// The catalogue texts of the file layer's codes.
#include "core/file/file_codes.h"

#include "resources/message_catalogue.h"
#include "resources/message_ids.h"

namespace Common {

// Turns a file-layer code into its catalogue text and builds errors that carry it. FileMessage
// picks the message id with a switch and looks the text up; FileError passes that text to the
// Error together with the code and the place. The inline NotSupported in the header goes through
// the same path.
const char16_t* FileMessage(uint32_t code) {
  using namespace FileCode;
  namespace Msg = Brisko::Msg;
  switch (code) {
    case kReadError: return Brisko::LookupMessage(Msg::kReadError);
    case kEndOfFile: return Brisko::LookupMessage(Msg::kEndOfFile);
    case kWriteError: return Brisko::LookupMessage(Msg::kWriteError);
    case kDiskFull: return Brisko::LookupMessage(Msg::kDiskFull);
    case kSeekError: return Brisko::LookupMessage(Msg::kSeekError);
    case kNotEnoughMemory: return Brisko::LookupMessage(Msg::kNotEnoughMemory);
    case kOpenError: return Brisko::LookupMessage(Msg::kOpenFileError);
    case kDeleteError: return Brisko::LookupMessage(Msg::kDeleteError);
    case kRenameError: return Brisko::LookupMessage(Msg::kRenameError);
    case kCreateError: return Brisko::LookupMessage(Msg::kCreateFileError);
    case kDriveNotReady: return Brisko::LookupMessage(Msg::kDriveNotReady);
    case kReadOnly: return Brisko::LookupMessage(Msg::kReadOnly);
    case kCorrupted: return Brisko::LookupMessage(Msg::kFileCorrupted);
    case kNotSupported: return Brisko::LookupMessage(Msg::kNotSupported);
    case kCanceled: return Brisko::LookupMessage(Msg::kCanceled);
    case kNotFound: return Brisko::LookupMessage(Msg::kFileNotFound);
    case kAlreadyExists: return Brisko::LookupMessage(Msg::kAlreadyExists);
    case kAccessDenied: return Brisko::LookupMessage(Msg::kAccessDenied);
    case kLockFailed: return Brisko::LookupMessage(Msg::kLockFailed);
    case kRecoverError: return Brisko::LookupMessage(Msg::kRecoverError);
    case kSecurityOpenForWrite: return Brisko::LookupMessage(Msg::kSecurityOpenForWrite);
    // The switch is over a plain uint32_t, so the compiler does not point out a missing constant.
    // A code added to FileCode without a case here ends up with no text.
    default: return nullptr;
  }
}

Error FileError(uint32_t code, const SourceLocation& at) {
  // An unlisted code still makes an error with its code and place; only the text passed on is
  // null.
  return Error(code, at, FileMessage(code));
}

}  // namespace Common
