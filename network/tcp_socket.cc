// TCPSocket over the socket layer's system-call table. A non-blocking connect counts as
// made only when poll reports the socket writable without error and SO_ERROR is 0: a
// refused connection also makes a socket writable.
#include "network/tcp_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <climits>

#include "network/socket_calls.h"

namespace Network {
namespace {

// Keeps one client stream connection in an atomic descriptor that the connecting code publishes
// and that other threads may read. A connect resolves the host, then tries address after address;
// a failed attempt closes its own descriptor, so the next one starts without any. Sending,
// receiving and setting options load the descriptor once and fail when it is -1. An interrupting
// thread sets a flag and shuts the connection down, while a mutex keeps closing and handing over
// from retiring the descriptor number in between.
const socket_calls::Table& Sys() { return socket_calls::Sys(); }

}  // namespace

TCPSocket::TCPSocket(const char* host, uint16_t port, uint32_t connectTimeoutMs) {
  Connect(host, port, connectTimeoutMs);
}

TCPSocket::~TCPSocket() {
  // The qualified name binds the call to this class, whatever the dynamic type is.
  TCPSocket::Close();
}

bool TCPSocket::Connect(const char* host, uint16_t port, uint32_t connectTimeoutMs) {
  SocketAddressList addresses;
  if (!ResolveAddresses(addresses, host, 0, SOCK_STREAM, 0, port, false)) return false;
  // The time-out applies to each address anew: three silent addresses at 2000 ms take about six
  // seconds.
  for (const SocketAddress& address : addresses) {
    if (ConnectTo(address, connectTimeoutMs)) return true;
  }
  return false;
}

bool TCPSocket::ConnectTo(const SocketAddress& address, uint32_t timeoutMs) {
  Sys().net_init(true, true);
  const auto* raw = reinterpret_cast<const sockaddr*>(address.bytes);
  // Close-on-exec from the start, so a fork on another thread never inherits it; with a
  // time-out, non-blocking from the start too, which spares two flag calls per report.
  const int fd = Sys().socket(raw->sa_family, SOCK_STREAM | SOCK_CLOEXEC | (timeoutMs != 0 ? SOCK_NONBLOCK : 0), 0);
  fd_.store(fd);
  if (fd == -1) return false;
  // Published before the check, so an Interrupt either sees the descriptor or set the
  // flag first.
  if (interrupted_.load()) {
    Close();
    return false;
  }

  if (timeoutMs == 0) {
    if (Sys().connect(fd, raw, address.length) == 0) return true;
    Close();
    return false;
  }
  // A non-blocking connect may succeed at once and then skips the wait; only EINPROGRESS is worth
  // waiting for.
  if (Sys().connect(fd, raw, address.length) != 0 &&
      (errno != EINPROGRESS || !WaitUntilConnected(fd, timeoutMs))) {
    Close();
    return false;
  }
  // Send and Receive count on a blocking descriptor, so a connection that cannot be switched back
  // is given up.
  if (!SetNonBlocking(false)) {
    Close();
    return false;
  }
  return true;
}

bool TCPSocket::WaitUntilConnected(int fd, uint32_t timeoutMs) {
  pollfd entry{fd, POLLOUT, 0};
  // Without the clamp, 3,000,000,000 ms would become a negative int, which poll takes as no
  // time-out.
  const int wait = timeoutMs > INT_MAX ? INT_MAX : static_cast<int>(timeoutMs);
  if (Sys().poll(&entry, 1, wait) <= 0) return false;
  if ((entry.revents & POLLOUT) == 0 || (entry.revents & (POLLERR | POLLHUP)) != 0) return false;
  int error = 0;
  socklen_t length = sizeof error;
  // The flag is read last, so an Interrupt during the wait fails the connect even when the socket
  // looks connected.
  return Sys().getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 &&
         !interrupted_.load();
}

bool TCPSocket::SetNonBlocking(bool on) {
  const int fd = fd_.load();
  if (fd == -1) return false;
  const int flags = Sys().fcntl(fd, F_GETFL, 0);
  if (flags == -1) return false;
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted == flags) return true;
  return Sys().fcntl(fd, F_SETFL, wanted) != -1;
}

bool TCPSocket::SetReceiveTimeout(uint32_t timeoutMs) {
  const int fd = fd_.load();
  if (fd == -1) return false;
  timeval wait{};
  wait.tv_sec = timeoutMs / 1000;
  // The remainder goes in as microseconds: 1500 ms gives 1 s and 500,000 µs.
  wait.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
  return Sys().setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) == 0;
}

void TCPSocket::Interrupt() {
  interrupted_.store(true);
  // Held from the load to the shutdown, so Close cannot free the number for reuse in between.
  const std::lock_guard<std::mutex> lock(closing_);
  const int fd = fd_.load();
  if (fd != -1) Sys().shutdown(fd, SHUT_RDWR);
}

bool TCPSocket::SetIntOption(int level, int name, int value) {
  const int fd = fd_.load();
  if (fd == -1) return false;
  return Sys().setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool TCPSocket::SetNoDelay(bool on) { return SetIntOption(IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

bool TCPSocket::SetKeepAlive() { return SetIntOption(SOL_SOCKET, SO_KEEPALIVE, 1); }

bool TCPSocket::Send(const void* data1, size_t length1, const void* data2, size_t length2,
                     const void* data3, size_t length3) {
  const int fd = fd_.load();
  if (fd == -1) return false;
  iovec parts[3] = {{const_cast<void*>(data1), length1},
                    {const_cast<void*>(data2), length2},
                    {const_cast<void*>(data3), length3}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 3;
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE.
  const ssize_t sent = Sys().sendmsg(fd, &message, MSG_NOSIGNAL);
  return sent >= 0 && static_cast<size_t>(sent) == length1 + length2 + length3;
}

int64_t TCPSocket::Receive(void* buffer1, size_t size1, void* buffer2, size_t size2, bool partial) {
  const int fd = fd_.load();
  if (fd == -1) return 0;
  iovec parts[2] = {{buffer1, size1}, {buffer2, size2}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  // MSG_WAITALL waits until both buffers are full or the stream ends; with partial, whatever has
  // arrived is enough.
  const ssize_t received = Sys().recvmsg(fd, &message, partial ? 0 : MSG_WAITALL);
  return received < 0 ? 0 : received;
}

void TCPSocket::ShutdownWrite() {
  const int fd = fd_.load();
  // Takes no lock, because Close calls it while holding closing_, which is not recursive.
  if (fd != -1) Sys().shutdown(fd, SHUT_WR);
}

void TCPSocket::Close() {
  const std::lock_guard<std::mutex> lock(closing_);
  ShutdownWrite();
  Socket::Close();
}

void TCPSocket::Detach(std::vector<uint8_t>& pending, std::unique_ptr<SocketDescriptor>& owner) {
  pending.assign(1, 0);
  const std::lock_guard<std::mutex> lock(closing_);
  // The exchange leaves -1 behind, so a later Close or Interrupt cannot touch the descriptor the
  // new owner holds.
  owner = std::make_unique<SocketDescriptorDefault>(fd_.exchange(-1));
}

}  // namespace Network
