// Socket: the base of the client sockets, holding one descriptor (-1: none), and
// StreamSocket: the stream operations the HTTP sender uses.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "network/socket_descriptor.h"

namespace Network {

class Socket {
 public:
  Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  virtual ~Socket();

  // Closes the descriptor, if any, with SafeClose; a second Close does nothing.
  virtual void Close();
  virtual void Reserved() = 0;

  int Descriptor() const { return fd_.load(); }

 protected:
  // Atomic so that another thread may interrupt a blocked call (TCPSocket::Interrupt)
  // while the owner works with the socket.
  std::atomic<int> fd_{-1};
};

class StreamSocket {
 public:
  virtual ~StreamSocket() = default;

  virtual bool SetNoDelay(bool on) = 0;
  virtual bool SetKeepAlive() = 0;
  // One gather-write of the three buffers; true only when every byte was taken.
  virtual bool Send(const void* data1, size_t length1, const void* data2, size_t length2,
                    const void* data3, size_t length3) = 0;
  // One scatter-read into the two buffers: the bytes read, 0 on a closed connection or a
  // failure. partial false waits until both buffers are full.
  virtual int64_t Receive(void* buffer1, size_t size1, void* buffer2, size_t size2, bool partial) = 0;
  virtual uint32_t Reserved7() = 0;
  virtual void ShutdownWrite() = 0;
  // Hands the descriptor over to owner (replacing what it held); pending receives the
  // bytes read ahead, which for a plain socket is one zero byte.
  virtual void Detach(std::vector<uint8_t>& pending, std::unique_ptr<SocketDescriptor>& owner) = 0;
  virtual Socket& AsSocket() = 0;
  virtual void* Reserved11() = 0;
};

}  // namespace Network
