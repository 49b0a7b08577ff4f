// The system calls of the file layer, in one table. Every call the POSIX file and
// directory make goes through Sys(); tests redirect single entries (see
// posix_calls_testing.h) to make any of them fail, also while other threads call.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstddef>

#include "core/common/call_slot.h"

struct flock;

// name, signature. open, close and range_lock are the platform library's calls.
#define BRISKO_POSIX_CALLS(X)                                        \
  X(open, int(const char*, int, mode_t))                             \
  X(close, int(int))                                                 \
  X(range_lock, int(int, int, struct flock*))                        \
  X(fcntl, int(int, int, int))                                       \
  X(read, ssize_t(int, void*, size_t))                               \
  X(write, ssize_t(int, const void*, size_t))                        \
  X(fsync, int(int))                                                 \
  X(sync_file_range, int(int, off_t, off_t, unsigned int))           \
  X(fchown, int(int, uid_t, gid_t))                                  \
  X(fchmod, int(int, mode_t))                                        \
  X(ftruncate, int(int, off_t))                                      \
  X(lseek, off_t(int, off_t, int))                                   \
  X(fstat, int(int, struct stat*))                                   \
  X(ioctl, int(int, unsigned long, void*))                           \
  X(futimes, int(int, const struct timeval*))                        \
  X(fallocate, int(int, int, off_t, off_t))                          \
  X(statfs, int(const char*, struct statfs*))                        \
  X(getcwd, char*(char*, size_t))                                    \
  X(unlink, int(const char*))                                        \
  X(rename, int(const char*, const char*))                           \
  X(mkdir, int(const char*, mode_t))                                 \
  X(rmdir, int(const char*))                                         \
  X(lchown, int(const char*, uid_t, gid_t))                          \
  X(stat, int(const char*, struct stat*))                            \
  X(lstat, int(const char*, struct stat*))                           \
  X(fstatat, int(int, const char*, struct stat*, int))               \
  X(fchmodat, int(int, const char*, mode_t, int))                    \
  X(fchmodat2, int(int, const char*, mode_t, int))                   \
  X(mknod, int(const char*, mode_t, dev_t))                          \
  X(link, int(const char*, const char*))                             \
  X(symlink, int(const char*, const char*))                          \
  X(utimensat, int(int, const char*, const struct timespec*, int))   \
  X(readlinkat, ssize_t(int, const char*, char*, size_t))            \
  X(opendir, DIR*(const char*))                                      \
  X(readdir, struct dirent*(DIR*))                                   \
  X(closedir, int(DIR*))                                             \
  X(fsetxattr, int(int, const char*, const void*, size_t, int))

namespace posix_calls {

struct Table {
#define BRISKO_POSIX_SLOT(name, ...) Common::CallSlot<__VA_ARGS__> name;
  BRISKO_POSIX_CALLS(BRISKO_POSIX_SLOT)
#undef BRISKO_POSIX_SLOT
};

const Table& Sys();

}  // namespace posix_calls
