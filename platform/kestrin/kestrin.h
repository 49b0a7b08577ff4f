// Kestrin, the Linux support library: file open, close and byte-range locks, and the
// network preparation and local-network name resolution hooks.
//
// Threads: every call may be made from any thread; none keeps state of its own. A lock
// is held by the open file description, so threads that share one descriptor share its
// locks, and a child forked without exec shares the locks of the descriptors it inherits.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>

// open(2): a descriptor usable with the C library's file calls, or -1 with errno set.
int KestrinOpen(const char* path, int flags, mode_t mode);
// close(2): 0, or -1 with errno set.
int KestrinClose(int fd);
// fcntl(2) with F_SETLK, F_SETLKW or F_GETLK and a record lock. The lock belongs to
// the open file description, not the process: two descriptors opened separately in one
// process exclude each other, and closing one descriptor never drops a lock held
// through another. l_pid must be 0. Returns 0, or -1 with errno set.
int KestrinRangeLock(int fd, int command, struct flock* lock);

namespace Kestrin {

// Prepares the network for name resolution; nothing to do on this platform. 0 is success.
int NetDHCPInit(bool wait, bool force);

// Resolves a local-network host name to dotted IPv4 text. No such service here: always
// false, ip untouched.
bool ResolveNetbiosName(const char* host, std::string& ip);

}  // namespace Kestrin
