// TCPSocket: a client TCP connection to the first address of a host that accepts, with
// the stream operations of StreamSocket, optional connect and receive time-outs, and a
// way for another thread to interrupt it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "network/resolve_addresses.h"
#include "network/socket.h"

namespace Network {

class TCPSocket final : public Socket, public StreamSocket {
 public:
  // Not connected; Connect makes the connection. Lets the owner publish the socket (for
  // Interrupt) before a connect that may take a while.
  TCPSocket() = default;
  // Resolves host and connects at once; Descriptor() is -1 when that failed.
  // connectTimeoutMs 0: a blocking connect without a time-out.
  TCPSocket(const char* host, uint16_t port, uint32_t connectTimeoutMs);
  ~TCPSocket() override;

  // Resolves host and tries its addresses in order until one accepts; true when
  // connected. The socket must hold no descriptor.
  bool Connect(const char* host, uint16_t port, uint32_t connectTimeoutMs);
  // One attempt at one address.
  bool ConnectTo(const SocketAddress& address, uint32_t timeoutMs);

  // A receive that waits longer than timeoutMs fails like a closed connection (0: wait
  // for ever).
  bool SetReceiveTimeout(uint32_t timeoutMs);
  bool SetNonBlocking(bool on);

  // From any thread: makes a blocked or later connect, send or receive of this socket
  // fail at once by shutting the connection down in both directions. The descriptor
  // stays open until the owner closes the socket, and a Close running at the same time
  // is waited for, so another descriptor with the same number is never hit. The owner
  // must keep the object alive while another thread may call this.
  void Interrupt();

  void Close() override;
  void Reserved() override {}

  bool SetNoDelay(bool on) override;
  bool SetKeepAlive() override;
  bool Send(const void* data1, size_t length1, const void* data2, size_t length2, const void* data3,
            size_t length3) override;
  int64_t Receive(void* buffer1, size_t size1, void* buffer2, size_t size2, bool partial) override;
  uint32_t Reserved7() override { return 0; }
  void ShutdownWrite() override;
  void Detach(std::vector<uint8_t>& pending, std::unique_ptr<SocketDescriptor>& owner) override;
  Socket& AsSocket() override { return *this; }
  void* Reserved11() override { return nullptr; }

 private:
  bool SetIntOption(int level, int name, int value);
  bool WaitUntilConnected(int fd, uint32_t timeoutMs);

  std::atomic<bool> interrupted_{false};
  std::mutex closing_;  // Close and Detach against Interrupt
};

}  // namespace Network
