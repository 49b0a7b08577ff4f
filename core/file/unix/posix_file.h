// posix_file: the rio_file over a POSIX file descriptor, with Windows-style sharing
// emulated by record locks. Directories open files through posix_file::Open.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

#include "core/include/file/file.h"

class posix_base_file : public rio_file {};

class posix_file : public posix_base_file {
 public:
  using i_file::Read;
  using o_file::Write;

  // Opens the 8-bit path with the POSIX open flags. With manual_locks false the whole
  // file is locked at once without waiting (shared when read-only, exclusive
  // otherwise), and O_TRUNC is applied only after that lock was granted; a file that
  // cannot be locked is not opened ("Access to the file is denied."). mode holds the
  // permission bits of a new file. Returns a new file owned by the caller and sets
  // error to success, or returns null with the failure in error; no descriptor is left
  // open on any failure. The descriptor is close-on-exec from the open on; a child
  // forked without exec still shares it and its locks.
  static posix_file* Open(const char* path, int flags, bool manual_locks, mode_t mode,
                          Common::Error& error);

  // Takes over an open descriptor.
  posix_file(int fd, bool manual_locks);

  void Read(void* buffer, uint64_t length, uint64_t& count) override;
  ~posix_file() override;
  // Range locks act only on files opened with manual_locks; the result of the lock
  // replaces the last error.
  void LockShared(int64_t offset, uint64_t length, bool wait) override;
  void Write(const void* buffer, uint64_t length, uint64_t& count) override;
  void Flush() override;
  // Seeks run even while an error is pending; a failure returns 0.
  int64_t SeekSet(int64_t offset) override;
  int64_t SeekCur(int64_t offset) override;
  int64_t SeekEnd(int64_t offset) override;
  void Truncate(uint64_t length) override;
  void IOCTL(ioctl_request& request) override;
  void LockExclusive(int64_t offset, uint64_t length, bool wait) override;
  void Unlock(int64_t offset, uint64_t length) override;

  int Descriptor() const { return fd_; }
  // The descriptor's status record (fstat); false with the failure as the last error.
  bool Status(struct stat& status);
  // Gives the file an owner and permission bits (fchown, then fchmod); the outcome
  // becomes the last error.
  void SetOwnerAndMode(uid_t user, gid_t group, mode_t mode);

 private:
  int64_t Seek(int64_t offset, int origin);
  void ChangeLock(short type, int64_t offset, uint64_t length, bool wait);
  void GetSector(file_ioctl::get_sector& request);
  void RawIoctl(file_ioctl::raw_ioctl& request);
  void SetAppendMode();
  void GetInodeFlags(file_ioctl::inode_flags& request);
  void SetInodeFlags(file_ioctl::inode_flags& request);
  void SetFileTimes(const file_ioctl::file_times& request);
  void DiscardRange(const file_ioctl::discard_range& request);

  const int fd_;
  const bool manualLocks_;
};
