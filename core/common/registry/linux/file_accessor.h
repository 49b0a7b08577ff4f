// FileAccessor: how a registry document file is locked, read and atomically replaced;
// CommonFileAccessor does it for a file of a POSIX directory.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <brisko/error.h>

#include "core/common/dynamic_buffer.h"  // NonCopyable
#include "core/file/unix/posix_dir.h"
#include "core/file/unix/posix_file.h"

namespace Common::Registry {

// A document's temporary file during write-back is its name with this appended.
inline constexpr std::u16string_view kTemporaryFileSuffix = u".tmp";

class FileAccessor : private NonCopyable {
 public:
  virtual ~FileAccessor() = default;
  // The document open for reading under a shared lock on byte 0.
  virtual Error OpenShared(std::unique_ptr<ri_file>& file) = 0;
  // The document open for reading and writing under an exclusive lock on byte 0,
  // created (never truncated) when it does not exist.
  virtual Error OpenExclusive(std::unique_ptr<rio_file>& file) = 0;
  // A new, empty temporary file next to the document, locked whole.
  virtual Error CreateTemporary(std::unique_ptr<ro_file>& file) = 0;
  // Replaces the document by the temporary file.
  virtual Error CommitTemporary() = 0;
  // Removes the temporary file after a failed write.
  virtual void DiscardTemporary() = 0;
};

class CommonFileAccessor : public FileAccessor {
 public:
  // lockWait bounds each open with its lock, so that a hung peer can make a read or a
  // write-back fail but never block it for ever.
  CommonFileAccessor(std::unique_ptr<posix_dir> dir, std::u16string fileName, std::chrono::milliseconds lockWait)
      : dir_(std::move(dir)),
        fileName_(std::move(fileName)),
        tmpName_(fileName_ + std::u16string(kTemporaryFileSuffix)),
        lockWait_(lockWait) {}

  Error OpenShared(std::unique_ptr<ri_file>& file) override;
  // Remembers the owner and mode of the document for the temporary file.
  Error OpenExclusive(std::unique_ptr<rio_file>& file) override;
  // Removes a stale temporary file first, then creates it without following a link,
  // with the owner and permission bits of the document that OpenExclusive locked.
  Error CreateTemporary(std::unique_ptr<ro_file>& file) override;
  // Renames, then flushes the directory, so that the replacement survives a crash.
  Error CommitTemporary() override;
  void DiscardTemporary() override;

 private:
  // Opens the document with the flags and locks byte 0, until the locked file is the
  // one at the path: a peer's rename may replace it between the open and the lock.
  Error OpenLocked(int flags, bool exclusive, std::unique_ptr<posix_file>& file);
  using Deadline = std::chrono::steady_clock::time_point;
  // Takes the lock, retrying without blocking until the deadline.
  Error Lock(posix_file& file, bool exclusive, Deadline deadline);
  // True when the path still names the file (device and inode); fills status.
  bool StillAtPath(posix_file& file, struct stat& status);

  std::unique_ptr<posix_dir> dir_;
  std::u16string fileName_;
  std::u16string tmpName_;
  std::chrono::milliseconds lockWait_;
  struct stat document_ {};
  bool documentKnown_ = false;
};

}  // namespace Common::Registry
