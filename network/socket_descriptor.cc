// SocketDescriptorDefault: closes the descriptor it still owns through SafeClose.
#include "network/socket_descriptor.h"

#include "network/socket_calls.h"

namespace Network {

SocketDescriptorDefault::~SocketDescriptorDefault() {
  if (fd_ != -1) socket_calls::Sys().close(fd_);
}

int32_t SocketDescriptorDefault::Release() {
  const int32_t fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace Network
