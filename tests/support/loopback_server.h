// Test support: a one-connection server on an ephemeral 127.0.0.1 port, a loopback port
// nobody listens on, and reading a peer until it shuts its sending side down.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

// A listening socket on an ephemeral loopback port; Serve accepts one connection on a
// thread of its own and hands it to the handler, which owns it until it returns.
class LoopbackServer {
 public:
  explicit LoopbackServer(int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no loopback listener: " << std::strerror(errno);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackServer() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  uint16_t port() const { return port_; }

  void Serve(std::function<void(int)> handler) {
    thread_ = std::thread([this, handler = std::move(handler)] {
      const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      handler(peer);
      ::close(peer);
    });
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// A loopback port nobody listens on: bound, then closed again.
inline uint16_t ClosedPort() {
  uint16_t port;
  { port = LoopbackServer().port(); }
  return port;
}

inline std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}
