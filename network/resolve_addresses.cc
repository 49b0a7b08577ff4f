// ResolveAddresses over the system resolver, with the local-network fallback.
#include "network/resolve_addresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include "network/socket_calls.h"

namespace Network {
namespace {

// Longest address taken from the resolver: a local-socket address, the largest kind.
constexpr uint32_t kLongestAddress = 110;
// One less than the 108 bytes of sun_path, so the last byte stays zero and even a cut path is
// terminated.
constexpr size_t kLongestPath = 107;

// Cuts a longer path without reporting it. The length is the full 110 bytes whatever the path's
// own length; the zeroed structure fills the rest.
void AppendLocalAddress(SocketAddressList& list, const char* path) {
  SocketAddress entry;
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  std::strncpy(local.sun_path, path, kLongestPath);
  std::memcpy(entry.bytes, &local, kLongestAddress);
  entry.length = kLongestAddress;
  list.push_back(entry);
}

void AppendResolved(SocketAddressList& list, const addrinfo* results) {
  for (const addrinfo* result = results; result != nullptr; result = result->ai_next) {
    // Bounds the copy below, as the entry holds 112 bytes. A longer address is skipped and the
    // others are kept.
    if (result->ai_addrlen > kLongestAddress) continue;
    SocketAddress entry;
    std::memcpy(entry.bytes, result->ai_addr, result->ai_addrlen);
    entry.length = result->ai_addrlen;
    list.push_back(entry);
  }
}

bool AppendFallback(SocketAddressList& list, const char* host, uint16_t port) {
  std::string dotted;
  if (!socket_calls::Sys().resolve_netbios(host, dotted)) return false;
  const in_addr_t address = inet_addr(dotted.c_str());
  if (address == INADDR_NONE) return false;
  sockaddr_in ipv4{};
  ipv4.sin_family = AF_INET;
  ipv4.sin_port = htons(port);
  ipv4.sin_addr.s_addr = address;
  SocketAddress entry;
  std::memcpy(entry.bytes, &ipv4, sizeof ipv4);
  entry.length = sizeof ipv4;
  list.push_back(entry);
  return true;
}

}  // namespace

bool ResolveAddresses(SocketAddressList& list, const char* host, int family, int type, int protocol,
                      uint16_t port, bool noFallback) {
  list.clear();
  if (host == nullptr || *host == '\0') return false;
  // Runs before both the local and the resolver branch; its result is not used.
  socket_calls::Sys().net_init(true, true);
  if (family == AF_UNIX) {
    AppendLocalAddress(list, host);
    return true;
  }

  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = type;
  hints.ai_protocol = protocol;
  // With all three at 0 the resolver gets no hints at all and applies its own defaults.
  const bool withHints = family != 0 || type != 0 || protocol != 0;
  const std::string service = port != 0 ? std::to_string(port) : std::string();

  addrinfo* results = nullptr;
  if (socket_calls::Sys().getaddrinfo(host, port != 0 ? service.c_str() : nullptr,
                                      withHints ? &hints : nullptr, &results) == 0) {
    AppendResolved(list, results);
    freeaddrinfo(results);
    // The fallback is for a failed lookup only: a successful one whose addresses were all skipped
    // returns false here.
    return !list.empty();
  }
  if (noFallback) return false;
  return AppendFallback(list, host, port);
}

}  // namespace Network
