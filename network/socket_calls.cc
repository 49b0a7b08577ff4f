// The real functions behind the socket layer's system-call table. The table is
// initialised at compile time, so it is usable from any static constructor.
#include "network/socket_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include "network/safe_close.h"
#include "network/socket_calls_testing.h"
#include "platform/kestrin/kestrin.h"

namespace socket_calls {
namespace real {

// Forwards each call of the socket layer to the platform library, the C library or SafeClose. The
// functions bear the names of the calls they wrap, so the leading "::" is essential: without it,
// socket or shutdown would call itself without end. Results and errno pass through unchanged,
// except that close may end the process under the double-close policy.
int net_init(bool wait, bool force) { return Kestrin::NetDHCPInit(wait, force); }
bool resolve_netbios(const char* host, std::string& ip) { return Kestrin::ResolveNetbiosName(host, ip); }
int getaddrinfo(const char* host, const char* service, const struct addrinfo* hints,
                struct addrinfo** results) {
  return ::getaddrinfo(host, service, hints, results);
}
int socket(int family, int type, int protocol) { return ::socket(family, type, protocol); }
// The C function takes a variable argument list; a fixed int gives the table entry one plain
// signature.
int fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int connect(int fd, const struct sockaddr* address, socklen_t length) {
  return ::connect(fd, address, length);
}
int poll(struct pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
int getsockopt(int fd, int level, int name, void* value, socklen_t* length) {
  return ::getsockopt(fd, level, name, value, length);
}
int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  return ::setsockopt(fd, level, name, value, length);
}
ssize_t sendmsg(int fd, const struct msghdr* message, int flags) { return ::sendmsg(fd, message, flags); }
ssize_t recvmsg(int fd, struct msghdr* message, int flags) { return ::recvmsg(fd, message, flags); }
int shutdown(int fd, int how) { return ::shutdown(fd, how); }
int close(int fd) { return Network::SafeClose(fd); }

}  // namespace real

// Works from the same list that declares the table's slots, so a call added there needs a function
// of that name and signature above.
BRISKO_DEFINE_CALL_TABLE(BRISKO_SOCKET_CALLS)

}  // namespace socket_calls
