// Test support: a loopback HTTP server for report tests. It accepts connections one after
// another on a thread of its own, reads each request whole (the head up to its empty line,
// then Content-Length bytes of body) and answers it, by default with a 200 status line.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ReportServer {
 public:
  // Writes the answer to one request on peer, which the server closes afterwards.
  using Answer = std::function<void(int peer, const std::string& request)>;
  // Takes each request instead of the server keeping it.
  using Sink = std::function<void(std::string&& request)>;

  static void AnswerOk(int peer, const std::string&) {
    static const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length:0\r\n\r\n";
    (void)::send(peer, kOk, sizeof kOk - 1, MSG_NOSIGNAL);
  }

  explicit ReportServer(Answer answer = AnswerOk, Sink sink = {})
      : answer_(std::move(answer)), sink_(std::move(sink)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no loopback listener";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { AcceptLoop(); });
  }
  // Stops accepting and waits for the connection being served to end.
  ~ReportServer() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
    thread_.join();
    ::close(fd_);
  }
  ReportServer(const ReportServer&) = delete;
  ReportServer& operator=(const ReportServer&) = delete;

  uint16_t port() const { return port_; }

  // The requests kept so far, in arrival order (none when a sink takes them).
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
  }
  size_t Accepted() {
    std::lock_guard<std::mutex> lock(lock_);
    return accepted_;
  }
  // True once count connections were accepted, or false after timeout.
  bool WaitForAccepted(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return accepted_ >= count; });
  }
  // True once count requests were read whole.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return served_ >= count; });
  }

 private:
  void AcceptLoop() {
    for (;;) {
      const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      {
        std::lock_guard<std::mutex> lock(lock_);
        ++accepted_;
      }
      changed_.notify_all();
      std::string request = ReadRequest(peer);
      answer_(peer, request);
      ::close(peer);
      {
        std::lock_guard<std::mutex> lock(lock_);
        ++served_;
        if (!sink_) requests_.push_back(std::move(request));
      }
      if (sink_) sink_(std::move(request));
      changed_.notify_all();
    }
  }

  // The head up to its empty line and then as many body bytes as its Content-Length says;
  // less when the peer closes first.
  static std::string ReadRequest(int peer) {
    std::string request;
    char buffer[4096];
    size_t expected = std::string::npos;
    while (request.size() < expected) {
      const ssize_t n = ::read(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
      const size_t headEnd = request.find("\r\n\r\n");
      if (expected == std::string::npos && headEnd != std::string::npos) {
        const size_t field = request.find("Content-Length:");
        const size_t body = field < headEnd ? std::strtoul(request.c_str() + field + 15, nullptr, 10) : 0;
        expected = headEnd + 4 + body;
      }
    }
    return request;
  }

  Answer answer_;
  Sink sink_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  size_t accepted_ = 0;
  size_t served_ = 0;
  std::vector<std::string> requests_;
  std::thread thread_;
};
