// The real functions behind the file layer's system-call table. The table is
// initialised at compile time, so it is usable from any static constructor.
#include "core/file/unix/posix_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "core/file/unix/posix_calls_testing.h"
#include "platform/kestrin/kestrin.h"

// Linux 6.6 added fchmodat2; older C library headers do not name it yet.
#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

namespace posix_calls {
namespace real {

int open(const char* path, int flags, mode_t mode) { return KestrinOpen(path, flags, mode); }
int close(int fd) { return KestrinClose(fd); }
int range_lock(int fd, int command, struct flock* lock) { return KestrinRangeLock(fd, command, lock); }
int fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
ssize_t read(int fd, void* buffer, size_t length) { return ::read(fd, buffer, length); }
ssize_t write(int fd, const void* buffer, size_t length) { return ::write(fd, buffer, length); }
int fsync(int fd) { return ::fsync(fd); }
int sync_file_range(int fd, off_t offset, off_t length, unsigned int flags) {
  return ::sync_file_range(fd, offset, length, flags);
}
int fchown(int fd, uid_t user, gid_t group) { return ::fchown(fd, user, group); }
int fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
off_t lseek(int fd, off_t offset, int origin) { return ::lseek(fd, offset, origin); }
int fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
int futimes(int fd, const struct timeval* times) { return ::futimes(fd, times); }
int fallocate(int fd, int mode, off_t offset, off_t length) {
  return ::fallocate(fd, mode, offset, length);
}
int statfs(const char* path, struct statfs* volume) { return ::statfs(path, volume); }
char* getcwd(char* buffer, size_t size) { return ::getcwd(buffer, size); }
int unlink(const char* path) { return ::unlink(path); }
int rename(const char* from, const char* to) { return ::rename(from, to); }
int mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int rmdir(const char* path) { return ::rmdir(path); }
int lchown(const char* path, uid_t user, gid_t group) { return ::lchown(path, user, group); }
int stat(const char* path, struct stat* status) { return ::stat(path, status); }
int lstat(const char* path, struct stat* status) { return ::lstat(path, status); }
int fstatat(int dir, const char* name, struct stat* status, int flags) {
  return ::fstatat(dir, name, status, flags);
}
int fchmodat(int dir, const char* name, mode_t mode, int flags) {
  return ::fchmodat(dir, name, mode, flags);
}
int fchmodat2(int dir, const char* name, mode_t mode, int flags) {
  return static_cast<int>(::syscall(SYS_fchmodat2, dir, name, mode, flags));
}
int mknod(const char* path, mode_t mode, dev_t device) { return ::mknod(path, mode, device); }
int link(const char* existing, const char* path) { return ::link(existing, path); }
int symlink(const char* target, const char* path) { return ::symlink(target, path); }
int utimensat(int dir, const char* name, const struct timespec* times, int flags) {
  return ::utimensat(dir, name, times, flags);
}
ssize_t readlinkat(int dir, const char* name, char* buffer, size_t size) {
  return ::readlinkat(dir, name, buffer, size);
}
DIR* opendir(const char* path) { return ::opendir(path); }
struct dirent* readdir(DIR* stream) { return ::readdir(stream); }
int closedir(DIR* stream) { return ::closedir(stream); }
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}

}  // namespace real

BRISKO_DEFINE_CALL_TABLE(BRISKO_POSIX_CALLS)

}  // namespace posix_calls
