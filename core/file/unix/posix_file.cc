// posix_file: every rio_file operation on one or a few system calls; failures become
// errors in the object by the POSIX error rule.
#include "core/file/unix/posix_file.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <new>

#include "core/common/error_path_kinds.h"
#include "core/file/file_codes.h"
#include "core/file/source_tags.h"
#include "core/file/unix/posix_calls.h"
#include "core/file/unix/posix_file_error.h"
#include "core/file/unix/posix_file_sector.h"
#include "core/file/unix/posix_file_times.h"
#include "network/safe_close.h"

namespace {

constexpr const Common::SourceFile& kSource = FileSource::kPosix;
namespace Code = Common::FileCode;
using posix_calls::Sys;

// Set once SIGXFSZ is ignored, so that writing past the file size limit fails with
// EFBIG instead of ending the process. Never cleared.
std::atomic<bool> g_sigxfszIgnored{false};

// Called from Open before a descriptor with write access exists. Two threads may both get past the
// check; each then installs the same disposition, so the outcome is the same. The flag guards no
// other data, which is why relaxed ordering is enough. The disposition applies to the whole
// process.
void IgnoreFileSizeSignalOnce() {
  if (g_sigxfszIgnored.load(std::memory_order_relaxed)) return;
  std::signal(SIGXFSZ, SIG_IGN);
  g_sigxfszIgnored.store(true, std::memory_order_relaxed);
}

// A call interrupted by a signal before it did anything is made again.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  // The call must return -1 on failure. When the loop ends with a failure, errno still belongs to
  // the last attempt, and callers read it directly afterwards.
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Descriptors are opened with O_CLOEXEC, so that a child spawned by another thread
// meanwhile never inherits one (and with it the file's locks). The flag is set by hand
// only where the open did not honour it.
bool EnsureCloseOnExec(int fd) {
  // The current flags are read first so that setting FD_CLOEXEC keeps the others. On false, errno
  // is left for Open to report.
  const int flags = Sys().fcntl(fd, F_GETFD, 0);
  if (flags == -1) return false;
  return (flags & FD_CLOEXEC) != 0 || Sys().fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

// Every failure path of Open closes its descriptor here, under the library's
// double-close policy; errno stays that of the failure.
void CloseAfterFailedOpen(int fd) {
  const int failure = errno;
  Network::SafeClose(fd);
  errno = failure;
}

// Returns the error instead of storing it, because Open needs it before an object exists. A length
// of 2^63, for example, is one above INT64_MAX and is passed on as -1.
Common::Error TruncateDescriptor(int fd, uint64_t length) {
  // A length beyond off_t becomes negative, which ftruncate refuses with EINVAL.
  const off_t size = length > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<off_t>(length);
  if (RetryOnInterrupt([&] { return Sys().ftruncate(fd, size); }) == 0) return Common::Success();
  return Common::PosixFileError(Code::kWriteError, errno, kSource.At("Truncate", 429));
}

// The lock step: lock (or release, with F_UNLCK) a byte range; length 0 reaches to
// the end of the file whatever its size.
Common::Error DoLockFileHandle(int fd, short type, int64_t offset, uint64_t length, bool wait) {
  // Value initialization zeroes the fields that are not assigned below.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;
  // If another holder conflicts, F_SETLK fails at once, while F_SETLKW sleeps until the range is
  // free.
  if (Sys().range_lock(fd, wait ? F_SETLKW : F_SETLK, &lock) == 0) return Common::Success();
  return Common::PosixFileError(Code::kLockFailed, errno, kSource.At("DoLockFileHandle", 189));
}

// The fraction is scaled from milliseconds to microseconds: a split of 1 second and 500
// milliseconds gives tv_sec 1 and tv_usec 500000.
timeval ToTimeval(int64_t ms) {
  const auto split = posix_file_times::SplitMilliseconds(ms);
  return timeval{static_cast<time_t>(split.seconds), static_cast<suseconds_t>(split.milliseconds * 1000)};
}

}  // namespace

// Returns an object the caller owns, with error set to success, or null with error set to the
// failure. The steps run in a fixed order: open, close-on-exec, lock, truncate, construct. Until
// the object exists, each failing step must close the descriptor itself.
posix_file* posix_file::Open(const char* path, int flags, bool manual_locks, mode_t mode,
                             Common::Error& error) {
  // A file another holder has locked must not be emptied before our lock is tried.
  const bool truncateAfterLock = !manual_locks && (flags & O_TRUNC) != 0;
  // With manual locks the flag stays in place and the kernel empties the file during open.
  if (truncateAfterLock) flags &= ~O_TRUNC;
  const int access = flags & O_ACCMODE;
  // The access mode is a value within the O_ACCMODE mask, not a set of separate bits, so it is
  // compared rather than tested bit by bit.
  if (access == O_WRONLY || access == O_RDWR) IgnoreFileSizeSignalOnce();

  const int fd = Sys().open(path, flags | O_CLOEXEC, mode);
  if (fd == -1) {
    error = Common::PosixFileError(Code::kOpenError, errno, kSource.At("Open", 671), path);
    return nullptr;
  }
  if (!EnsureCloseOnExec(fd)) {
    error = Common::PosixFileError(Code::kOpenError, errno, kSource.At("Open", 697), path);
    // The error is built before the close, while errno still describes the failed step.
    CloseAfterFailedOpen(fd);
    return nullptr;
  }
  if (!manual_locks) {
    // A read lock needs a descriptor open for reading and a write lock one open for writing, so
    // the lock type follows the access mode. Offset 0 with length 0 covers the whole file,
    // including later growth. The attempt does not wait: a file locked elsewhere makes Open fail
    // with kAccessDenied, with the lock error as its cause.
    Common::Error lockError =
        DoLockFileHandle(fd, access == O_RDONLY ? F_RDLCK : F_WRLCK, 0, 0, false);
    if (lockError.Failed()) {
      error = Common::WithCause(Common::FileError(Code::kAccessDenied, kSource.At("Open", 708)),
                                lockError);
      CloseAfterFailedOpen(fd);
      return nullptr;
    }
  }
  if (truncateAfterLock) {
    Common::Error truncateError = TruncateDescriptor(fd, 0);
    if (truncateError.Failed()) {
      error = Common::WithCause(Common::PathError(Code::kOpenError, kSource.At("Open", 722),
                                                  Common::FileMessage(Code::kOpenError), path),
                                truncateError);
      CloseAfterFailedOpen(fd);
      return nullptr;
    }
  }
  // The nothrow form yields null when memory runs out, so the descriptor can be closed below; an
  // exception would skip that and leak it.
  auto* file = new (std::nothrow) posix_file(fd, manual_locks);
  if (file == nullptr) {
    error = Common::FileError(Code::kNotEnoughMemory, kSource.At("Open", 722));
    CloseAfterFailedOpen(fd);
    return nullptr;
  }
  error = Common::Success();
  return file;
}

// Takes ownership of the descriptor: from here on the destructor closes it, so Open must not do so
// once construction has succeeded.
posix_file::posix_file(int fd, bool manual_locks) : fd_(fd), manualLocks_(manual_locks) {}

posix_file::~posix_file() { Sys().close(fd_); }

// Reads until the buffer is full, the file ends or a call fails. A short count without an error
// means end of file: with length 10 and reads returning 4, 3 and 0, count ends at 7. After a
// failure, count still holds the bytes read before it.
void posix_file::Read(void* buffer, uint64_t length, uint64_t& count) {
  count = 0;
  if (ErrorPending() || length == 0) return;
  auto* bytes = static_cast<char*>(buffer);
  while (count < length) {
    // A single call is capped at SSIZE_MAX because its byte count comes back as a signed ssize_t.
    const uint64_t chunk = length - count < SSIZE_MAX ? length - count : SSIZE_MAX;
    const ssize_t n = RetryOnInterrupt([&] { return Sys().read(fd_, bytes + count, chunk); });
    if (n == 0) return;
    if (n < 0) {
      SetError(Common::PosixFileError(Code::kReadError, errno, kSource.At("Read", 330)));
      return;
    }
    count += static_cast<uint64_t>(n);
  }
}

// As in Read, count grows with each successful call and stays valid after a failure. Callers must
// compare it with length, since a full medium or the file size limit ends the loop without setting
// an error.
void posix_file::Write(const void* buffer, uint64_t length, uint64_t& count) {
  count = 0;
  if (ErrorPending() || length == 0) return;
  const auto* bytes = static_cast<const char*>(buffer);
  while (count < length) {
    const uint64_t chunk = length - count < SSIZE_MAX ? length - count : SSIZE_MAX;
    // A short write goes on with the rest.
    const ssize_t n = RetryOnInterrupt([&] { return Sys().write(fd_, bytes + count, chunk); });
    // Without this exit, a call that makes no progress would repeat forever.
    if (n == 0) return;
    if (n < 0) {
      // A full medium shows as the short count; the write-all operation reports it.
      if (errno == EFBIG || errno == ENOSPC) return;
      SetError(Common::PosixFileError(Code::kWriteError, errno, kSource.At("Write", 361)));
      return;
    }
    count += static_cast<uint64_t>(n);
  }
}

void posix_file::Flush() {
  if (ErrorPending()) return;
  if (RetryOnInterrupt([&] { return Sys().fsync(fd_); }) != 0)
    SetError(Common::PosixFileError(Code::kWriteError, errno, kSource.At("Flush", 380)));
}

// Runs even while an error is pending. On false, the error is stored in the object and status must
// not be used.
bool posix_file::Status(struct stat& status) {
  if (Sys().fstat(fd_, &status) == 0) return true;
  SetError(Common::PosixFileError(Code::kReadError, errno, kSource.At("Status", 402)));
  return false;
}

void posix_file::SetOwnerAndMode(uid_t user, gid_t group, mode_t mode) {
  // The owner is changed first because fchown can clear the set-user-ID and set-group-ID bits;
  // fchmod afterwards applies the requested mode in full. If fchown fails, the mode is left alone.
  if (Sys().fchown(fd_, user, group) != 0 || Sys().fchmod(fd_, mode) != 0) {
    SetError(Common::PosixFileError(Code::kWriteError, errno, kSource.At("SetOwnerAndMode", 409)));
    return;
  }
  SetError(Common::Success());
}

void posix_file::Truncate(uint64_t length) {
  if (ErrorPending()) return;
  Common::Error error = TruncateDescriptor(fd_, length);
  if (error.Failed()) SetError(error);
}

// Does not check for a pending error. A failure returns 0, which is also a valid position, so
// callers must look at the object's error to tell them apart.
int64_t posix_file::Seek(int64_t offset, int origin) {
  const off_t position = Sys().lseek(fd_, offset, origin);
  if (position == -1) {
    SetError(Common::PosixFileError(Code::kSeekError, errno, kSource.At("Seek", 388)));
    return 0;
  }
  return position;
}

int64_t posix_file::SeekSet(int64_t offset) { return Seek(offset, SEEK_SET); }

int64_t posix_file::SeekCur(int64_t offset) { return Seek(offset, SEEK_CUR); }

// If lseek reports EBADF, the end is worked out from the file size instead: with size 100 and
// offset -10, the fallback calls SeekSet(90). Other failures return 0 with the error set.
int64_t posix_file::SeekEnd(int64_t offset) {
  const off_t position = Sys().lseek(fd_, offset, SEEK_END);
  if (position != -1) return position;
  // Saved because storing the error may change errno, and the choice below depends on it.
  const int seekErrno = errno;
  SetError(Common::PosixFileError(Code::kSeekError, seekErrno, kSource.At("Seek", 388)));
  if (seekErrno != EBADF) return 0;
  struct stat status {};
  if (Sys().fstat(fd_, &status) != 0) {
    SetError(Common::PosixFileError(Code::kSeekError, errno, kSource.At("SeekEnd", 420)));
    return 0;
  }
  // Drops the error of the first attempt so that the outcome of SeekSet alone remains.
  ClearError();
  return SeekSet(status.st_size + offset);
}

// Does nothing unless the object was opened with manual locks. Otherwise the lock Open placed on
// the whole file must stay, and an Unlock of some range would release part of it.
void posix_file::ChangeLock(short type, int64_t offset, uint64_t length, bool wait) {
  if (ErrorPending() || !manualLocks_) return;
  SetError(DoLockFileHandle(fd_, type, offset, length, wait));
}

void posix_file::LockShared(int64_t offset, uint64_t length, bool wait) {
  ChangeLock(F_RDLCK, offset, length, wait);
}

void posix_file::LockExclusive(int64_t offset, uint64_t length, bool wait) {
  ChangeLock(F_WRLCK, offset, length, wait);
}

void posix_file::Unlock(int64_t offset, uint64_t length) { ChangeLock(F_UNLCK, offset, length, false); }

// The code selects the type the request is viewed as, so each code must stay paired with its own
// block type. Codes not listed go to the base class. With an error pending, the request is left
// untouched.
void posix_file::IOCTL(ioctl_request& request) {
  if (ErrorPending()) return;
  switch (request.code) {
    case file_ioctl::kGetSector: return GetSector(RequestBlock<file_ioctl::get_sector>(request));
    case file_ioctl::kRawIoctl: return RawIoctl(RequestBlock<file_ioctl::raw_ioctl>(request));
    case file_ioctl::kSetAppendMode: return SetAppendMode();
    case file_ioctl::kGetInodeFlags:
      return GetInodeFlags(RequestBlock<file_ioctl::inode_flags>(request));
    case file_ioctl::kSetInodeFlags:
      return SetInodeFlags(RequestBlock<file_ioctl::inode_flags>(request));
    case file_ioctl::kSetFileTimes:
      return SetFileTimes(RequestBlock<file_ioctl::file_times>(request));
    case file_ioctl::kDiscardRange:
      return DiscardRange(RequestBlock<file_ioctl::discard_range>(request));
    default: return file_object::IOCTL(request);
  }
}

// Finds the disk sector behind the current file position: the block size and position give a block
// index and a sector offset within it, and the file system then maps that index to a physical
// block.
void posix_file::GetSector(file_ioctl::get_sector& request) {
  int blockSize = 0;
  if (Sys().ioctl(fd_, FIGETBSZ, &blockSize) != 0) {
    SetError(Common::PosixFileError(Code::kNotSupported, errno, kSource.At("IOCTL", 526)));
    return;
  }
  // Moving by 0 from the current position reports it without changing it.
  const off_t position = Sys().lseek(fd_, 0, SEEK_CUR);
  if (position == -1) {
    SetError(Common::PosixFileError(Code::kSeekError, errno, kSource.At("Seek", 388)));
    return;
  }
  const auto split = posix_file_sector::SplitPosition(blockSize, static_cast<uint64_t>(position));
  if (!split) {
    SetError(Common::NotSupported(kSource.At("IOCTL", blockSize < 512 ? 526 : 546)));
    return;
  }
  // FIBMAP uses one int both ways: the block index within the file goes in, the physical block
  // number comes out.
  int block = split->blockIndex;
  if (Sys().ioctl(fd_, FIBMAP, &block) != 0) {
    SetError(Common::PosixFileError(Code::kNotSupported, errno, kSource.At("IOCTL", 546)));
    return;
  }
  request.sector = posix_file_sector::PhysicalSector(block, *split);
  // Counts the sectors from the position to the end of its block: with 8 sectors per block and a
  // remainder of 3, the count is 5.
  request.sector_count = split->sectorsPerBlock - split->remainder;
  request.flag = 0;
}

// The outcome goes into the request, not into the object's error, so a failing call does not block
// later operations.
void posix_file::RawIoctl(file_ioctl::raw_ioctl& request) {
  // Going through uint32_t keeps the upper half of the unsigned long zero; a negative 32-bit value
  // widened directly would be sign-extended.
  request.result =
      Sys().ioctl(fd_, static_cast<unsigned long>(static_cast<uint32_t>(request.request)),
                  reinterpret_cast<void*>(static_cast<uintptr_t>(request.argument)));
  if (request.result != 0) request.error = errno;
}

void posix_file::SetAppendMode() {
  // F_SETFL replaces the status flags as a set, so the current ones are read first and O_APPEND is
  // added to them.
  const int flags = Sys().fcntl(fd_, F_GETFL, 0);
  if (flags == -1 || Sys().fcntl(fd_, F_SETFL, flags | O_APPEND) == -1) {
    const int err = errno;
    Common::Error error(Code::kWriteError, kSource.At("IOCTL", 454));
    Common::AddPosixError(error, err);
    SetError(error);
  }
}

// The kernel reads and writes the inode flags as an int, whatever the request's size.
void posix_file::GetInodeFlags(file_ioctl::inode_flags& request) {
  int flags = 0;
  if (Sys().ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) {
    SetError(Common::PosixFileError(Code::kWriteError, errno, kSource.At("IOCTL", 472)));
    return;
  }
  request.flags = static_cast<uint32_t>(flags);
}

void posix_file::SetInodeFlags(file_ioctl::inode_flags& request) {
  // The call replaces the whole flag set. To change one flag, start from the value GetInodeFlags
  // returns.
  int flags = static_cast<int>(static_cast<uint32_t>(request.flags));
  if (Sys().ioctl(fd_, FS_IOC_SETFLAGS, &flags) != 0)
    SetError(Common::PosixFileError(Code::kWriteError, errno, kSource.At("IOCTL", 482)));
}

void posix_file::SetFileTimes(const file_ioctl::file_times& request) {
  // futimes expects the access time first and the modification time second.
  const timeval times[2] = {ToTimeval(request.access_ms), ToTimeval(request.modify_ms)};
  if (Sys().futimes(fd_, times) != 0)
    SetError(Common::PosixFileError(Code::kWriteError, errno, kSource.At("IOCTL", 447)));
}

void posix_file::DiscardRange(const file_ioctl::discard_range& request) {
  // Punching a hole requires FALLOC_FL_KEEP_SIZE alongside it. The range then reads as zeros and
  // the file size stays the same.
  if (Sys().fallocate(fd_, FALLOC_FL_KEEP_SIZE | FALLOC_FL_PUNCH_HOLE, request.offset, request.length) < 0)
    SetError(Common::PosixFileError(Code::kWriteError, errno, kSource.At("IOCTL", 491)));
}
