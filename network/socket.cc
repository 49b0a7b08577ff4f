// Socket: closing the descriptor once.
#include "network/socket.h"

#include "network/socket_calls.h"

namespace Network {

Socket::~Socket() { Socket::Close(); }

void Socket::Close() {
  const int fd = fd_.exchange(-1);
  if (fd != -1) socket_calls::Sys().close(fd);
}

}  // namespace Network
