// Kestrin over plain POSIX calls. Range locks are open-file-description locks, so they
// behave the same between processes and between holders inside one process.
#include "platform/kestrin/kestrin.h"

#include <cerrno>
#include <unistd.h>

int KestrinOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int KestrinClose(int fd) { return ::close(fd); }

int KestrinRangeLock(int fd, int command, struct flock* lock) {
  int ofdCommand;
  switch (command) {
    case F_SETLK: ofdCommand = F_OFD_SETLK; break;
    case F_SETLKW: ofdCommand = F_OFD_SETLKW; break;
    case F_GETLK: ofdCommand = F_OFD_GETLK; break;
    default: errno = EINVAL; return -1;
  }
  return ::fcntl(fd, ofdCommand, lock) == -1 ? -1 : 0;
}

namespace Kestrin {

int NetDHCPInit(bool, bool) { return 0; }

bool ResolveNetbiosName(const char*, std::string&) { return false; }

}  // namespace Kestrin
