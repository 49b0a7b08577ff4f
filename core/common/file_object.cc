// Default behaviour of the file interfaces and the catalogue texts of the file layer's
// codes.
#include "core/common/file_object.h"

#include "core/include/file/file.h"
#include "resources/message_catalogue.h"
#include "resources/message_ids.h"

namespace Common {

// Supplies what the file interfaces do when a class does not override them: reporting short
// transfers, finding a size by seeking, and refusing optional operations. Failures are left on the
// object through SetError, and each default that reports one checks ErrorPending() first so that
// an earlier error is kept. Texts for the file layer's codes come from FileMessage, which returns
// null for a code it does not list.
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
    default: return nullptr;
  }
}

// A code without a catalogue text still gives an error with its code and location, only with an
// empty text; code 0 gives success.
Error FileError(uint32_t code, const SourceLocation& at) {
  return Error(code, at, FileMessage(code));
}

}  // namespace Common

namespace {
constexpr Common::SourceFile kObjectSource{"core/common/file_object"};
// The line numbers passed to At are literals that go into the location id, so they do not follow
// edits to this file.
constexpr Common::SourceFile kInterfaceSource{"core/include/file/file"};
}  // namespace

file_object::~file_object() = default;

void file_object::IOCTL(ioctl_request&) {
  if (ErrorPending()) return;
  SetError(Common::NotSupported(kObjectSource.At("IOCTL", 30)));
}

i_file::~i_file() = default;

// Turns a short read into an error. If 100 bytes are asked for and 60 arrive, the result is 60
// with kEndOfFile set. count starts at 0, so an override that fails without touching it reports
// nothing read.
uint64_t i_file::Read(void* buffer, uint64_t length) {
  uint64_t count = 0;
  Read(buffer, length, count);
  if (!ErrorPending() && count < length) {
    SetError(Common::FileError(Common::FileCode::kEndOfFile, kInterfaceSource.At("Read", 27)));
  }
  return count;
}

// Nothing is buffered at this level; a class that holds data back has to override this.
void o_file::Flush() {}

o_file::~o_file() = default;

uint64_t o_file::Write(const void* buffer, uint64_t length) {
  uint64_t count = 0;
  Write(buffer, length, count);
  // A short write without an error of its own is taken as a full disk; a more specific error
  // already set stays.
  if (!ErrorPending() && count < length) {
    SetError(Common::FileError(Common::FileCode::kDiskFull, kInterfaceSource.At("Write", 41)));
  }
  return count;
}

sized_file::~sized_file() = default;

int64_t raccess_file::Rewind() { return SeekSet(0); }

// Notes the position, seeks to the end for the size and seeks back. The position is away from its
// place in between, so nothing else may use the object during the call.
uint64_t raccess_file::GetSize() {
  const int64_t position = SeekCur(0);
  const int64_t size = SeekEnd(0);
  SeekSet(position);
  return static_cast<uint64_t>(size);
}

// The arguments are unnamed because the default refuses whatever the range.
void raccess_file::Unlock(int64_t, uint64_t) {
  if (ErrorPending()) return;
  SetError(Common::NotSupported(kInterfaceSource.At("Unlock", 79)));
}

void ri_file::LockShared(int64_t, uint64_t, bool) {
  if (ErrorPending()) return;
  SetError(Common::NotSupported(kInterfaceSource.At("LockShared", 94)));
}

// Refuses at once, so a writable file that supports locking must override this.
void ro_file::LockExclusive(int64_t, uint64_t, bool) {
  if (ErrorPending()) return;
  SetError(Common::NotSupported(kInterfaceSource.At("LockExclusive", 105)));
}
