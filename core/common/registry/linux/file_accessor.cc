// Locking, reading and atomically replacing a registry document in a POSIX directory.
#include "core/common/registry/linux/file_accessor.h"

#include <fcntl.h>

#include <thread>

#include "core/common/registry/linux/registry_errors.h"
#include "core/file/file_codes.h"

namespace Common::Registry {
namespace {

constexpr std::chrono::milliseconds kLockPoll{1};
constexpr mode_t kNewDocumentMode = 0644;

bool Fails(const Error& error) { return error.Failed() && error.Code() != FileCode::kNotSupported; }

}  // namespace

Error CommonFileAccessor::Lock(posix_file& file, bool exclusive, Deadline deadline) {
  for (;;) {
    if (exclusive) {
      file.LockExclusive(0, 1, false);
    } else {
      file.LockShared(0, 1, false);
    }
    Error error = file.GetError();
    // A file system without range locks is used without them.
    if (!Fails(error)) {
      file.ClearError();
      return Success();
    }
    if (error.Code() != FileCode::kLockFailed || std::chrono::steady_clock::now() >= deadline) return error;
    file.ClearError();
    std::this_thread::sleep_for(kLockPoll);
  }
}

bool CommonFileAccessor::StillAtPath(posix_file& file, struct stat& status) {
  struct stat atPath {};
  const bool same = file.Status(status) && dir_->EntryStatus(fileName_.c_str(), atPath) &&
                    status.st_dev == atPath.st_dev && status.st_ino == atPath.st_ino;
  file.ClearError();
  dir_->ClearError();
  return same;
}

Error CommonFileAccessor::OpenLocked(int flags, bool exclusive, std::unique_ptr<posix_file>& file) {
  // Under contention every retry means a peer completed a whole write-back meanwhile,
  // so the retries end only with the time allowed for the lock.
  const Deadline deadline = std::chrono::steady_clock::now() + lockWait_;
  do {
    std::unique_ptr<posix_file> opened(
        dynamic_cast<posix_file*>(dir_->OpenByName(fileName_.c_str(), flags, true, kNewDocumentMode)));
    if (!opened) {
      Error error = dir_->TakeError();
      return error.Failed() ? error : RegistryError(Code::kNotSupported, "OpenLocked", 1311);
    }
    dir_->ClearError();
    if (Error error = Lock(*opened, exclusive, deadline); error.Failed()) return error;
    struct stat status {};
    if (StillAtPath(*opened, status)) {
      document_ = status;
      documentKnown_ = true;
      file = std::move(opened);
      return Success();
    }
  } while (std::chrono::steady_clock::now() < deadline);
  return FileError(FileCode::kLockFailed, kRegistrySource.At("OpenLocked", 1326));
}

Error CommonFileAccessor::OpenShared(std::unique_ptr<ri_file>& file) {
  std::unique_ptr<posix_file> opened;
  Error error = OpenLocked(O_RDONLY, false, opened);
  file = std::move(opened);
  return error;
}

Error CommonFileAccessor::OpenExclusive(std::unique_ptr<rio_file>& file) {
  std::unique_ptr<posix_file> opened;
  // Without O_TRUNC: a peer may have created and filled the file a moment earlier.
  Error error = OpenLocked(O_RDWR | O_CREAT, true, opened);
  file = std::move(opened);
  return error;
}

Error CommonFileAccessor::CreateTemporary(std::unique_ptr<ro_file>& file) {
  // Only the holder of the document's exclusive lock writes the temporary file, so a
  // file of that name is a leftover of a failed or killed writer.
  dir_->Remove(tmpName_.c_str());
  dir_->ClearError();
  const mode_t mode = documentKnown_ ? document_.st_mode & 07777 : kNewDocumentMode;
  std::unique_ptr<posix_file> created(dynamic_cast<posix_file*>(
      dir_->OpenByName(tmpName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, false, mode)));
  if (!created) {
    Error error = dir_->TakeError();
    return error.Failed() ? error : RegistryError(Code::kNotSupported, "CreateTemporary", 1352);
  }
  dir_->ClearError();
  // The umask may have narrowed the mode, and a document of another user keeps its owner.
  if (documentKnown_) {
    created->SetOwnerAndMode(document_.st_uid, document_.st_gid, mode);
    if (Error error = created->GetError(); error.Failed()) {
      created.reset();
      DiscardTemporary();
      return error;
    }
  }
  file = std::move(created);
  return Success();
}

Error CommonFileAccessor::CommitTemporary() {
  dir_->Rename(tmpName_.c_str(), fileName_.c_str());
  if (Error error = dir_->TakeError(); error.Failed()) return error;
  dir_->SyncEntries();
  return dir_->TakeError();
}

void CommonFileAccessor::DiscardTemporary() {
  dir_->Remove(tmpName_.c_str());
  dir_->ClearError();
}

}  // namespace Common::Registry
