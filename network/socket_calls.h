// The system calls of the socket layer, in one table. Every call the sockets make goes
// through Sys(); tests redirect single entries (see socket_calls_testing.h) to make any
// of them fail, or to stand in for the platform library's resolver.
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <string>

#include "core/common/call_slot.h"

// name, signature. net_init and resolve_netbios are the platform library's calls; close
// is SafeClose.
#define BRISKO_SOCKET_CALLS(X)                                                          \
  X(net_init, int(bool, bool))                                                          \
  X(resolve_netbios, bool(const char*, std::string&))                                   \
  X(getaddrinfo, int(const char*, const char*, const struct addrinfo*, struct addrinfo**)) \
  X(socket, int(int, int, int))                                                         \
  X(fcntl, int(int, int, int))                                                          \
  X(connect, int(int, const struct sockaddr*, socklen_t))                               \
  X(poll, int(struct pollfd*, nfds_t, int))                                             \
  X(getsockopt, int(int, int, int, void*, socklen_t*))                                  \
  X(setsockopt, int(int, int, int, const void*, socklen_t))                             \
  X(sendmsg, ssize_t(int, const struct msghdr*, int))                                   \
  X(recvmsg, ssize_t(int, struct msghdr*, int))                                         \
  X(shutdown, int(int, int))                                                            \
  X(close, int(int))

namespace socket_calls {

struct Table {
#define BRISKO_SOCKET_SLOT(name, ...) Common::CallSlot<__VA_ARGS__> name;
  BRISKO_SOCKET_CALLS(BRISKO_SOCKET_SLOT)
#undef BRISKO_SOCKET_SLOT
};

const Table& Sys();

}  // namespace socket_calls
