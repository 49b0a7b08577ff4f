// Name resolution for the client sockets: a host name into the ordered list of socket
// addresses to try, with the platform library's local-network resolver as fallback.
#pragma once

#include <cstdint>
#include <vector>

namespace Network {

// One address to try: the raw socket address bytes and their length.
struct SocketAddress {
  static constexpr uint32_t kCapacity = 112;
  unsigned char bytes[kCapacity] = {};
  uint32_t length = 0;
};

using SocketAddressList = std::vector<SocketAddress>;

// Fills list (cleared first) with the addresses of host, in the resolver's order; true
// when the list is not empty. Family 1 (AF_UNIX) takes host as the socket path. Family,
// type and protocol 0 ask for anything. When the system resolver fails and noFallback
// is false, the local-network resolver may supply one IPv4 address.
bool ResolveAddresses(SocketAddressList& list, const char* host, int family, int type, int protocol,
                      uint16_t port, bool noFallback);

}  // namespace Network
