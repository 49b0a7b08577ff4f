// ResolveAddresses: the system resolver's order, the local-socket form, and the
// local-network fallback with its failures, the fallback played by a stand-in.
#include "network/resolve_addresses.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include "network/socket_calls_testing.h"
#include "network/tcp_socket.h"

namespace Network {
namespace {

// Runs ResolveAddresses against the real resolver for a numeric host and against replaced system
// calls for the failures. UseFallback makes getaddrinfo fail and puts FakeNetbios in the place of
// the local-network resolver; the answer and call count are static because the table takes a plain
// function, which cannot reach the fixture object. UseFallback must come before the resolution it
// is to affect, and TearDown puts the real calls back so that no replacement leaks into the next
// test.
class ResolveAddressesTest : public testing::Test {
 protected:
  void TearDown() override { socket_calls::RestoreAll(); }

  static inline const char* fallback_answer = nullptr;  // null: the fallback fails
  static inline int fallback_calls = 0;
  static bool FakeNetbios(const char* host, std::string& ip) {
    ++fallback_calls;
    if (fallback_answer == nullptr) return false;
    ip = fallback_answer;
    return true;
  }
  void UseFallback(const char* answer) {
    fallback_answer = answer;
    // The counter is static and outlives a case, so each setup starts it again from zero.
    fallback_calls = 0;
    socket_calls::Writable().resolve_netbios.Set(&FakeNetbios);
    socket_calls::FailNth<&socket_calls::Table::getaddrinfo>(-1, 0, EAI_NONAME);
  }

  SocketAddressList list;
};

// Copies the bytes out instead of casting the pointer, since a byte array need not be aligned for
// sockaddr_in.
sockaddr_in AsIpv4(const SocketAddress& address) {
  sockaddr_in ipv4;
  std::memcpy(&ipv4, address.bytes, sizeof ipv4);
  return ipv4;
}

TEST_F(ResolveAddressesTest, EmptyOrNullHostGivesNothing) {
  // Two stale entries, to show that a refused host still empties the list.
  list.resize(2);
  EXPECT_FALSE(ResolveAddresses(list, nullptr, 0, SOCK_STREAM, 0, 80, false));
  EXPECT_TRUE(list.empty()) << "the list is cleared first";
  EXPECT_FALSE(ResolveAddresses(list, "", 0, SOCK_STREAM, 0, 80, false));
}

TEST_F(ResolveAddressesTest, NumericHostCarriesThePortInNetworkOrder) {
  // A numeric address needs no name server, and naming the socket type keeps the resolver from
  // returning one entry per type.
  ASSERT_TRUE(ResolveAddresses(list, "127.0.0.1", AF_INET, SOCK_STREAM, 0, 8080, false));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].length, sizeof(sockaddr_in));
  const sockaddr_in ipv4 = AsIpv4(list[0]);
  EXPECT_EQ(ipv4.sin_family, AF_INET);
  EXPECT_EQ(ipv4.sin_port, htons(8080));
  EXPECT_EQ(ipv4.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

// The short path has 16 characters and is kept whole; the one of 150 is cut to 107. Both entries
// report the same length of 110.
TEST_F(ResolveAddressesTest, LocalSocketPathIsCopiedAndCut) {
  const std::string longPath(150, 'p');
  struct Case {
    std::string path;
    size_t kept;
  };
  for (const Case& c : {Case{"/run/brisko.sock", 16}, Case{longPath, 107}}) {
    ASSERT_TRUE(ResolveAddresses(list, c.path.c_str(), AF_UNIX, SOCK_STREAM, 0, 0, false));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].length, 110u);
    sockaddr_un local;
    std::memcpy(&local, list[0].bytes, sizeof local);
    EXPECT_EQ(local.sun_family, AF_UNIX);
    EXPECT_EQ(std::string(local.sun_path, strnlen(local.sun_path, sizeof local.sun_path)),
              c.path.substr(0, c.kept));
    // The path starts after the two-byte family, so this is the byte just behind it: index 18 for
    // the short path, and 109, the last of the 110, for the cut one.
    EXPECT_EQ(list[0].bytes[2 + c.kept], 0) << "the rest is zero";
  }
}

// The all-ones answer is well-formed but equals inet_addr's error value, so it counts as a
// failure. The last case has a usable answer and must still fail with no call made, which shows
// that noFallback is tested first.
TEST_F(ResolveAddressesTest, FallbackOutcomes) {
  struct Case {
    const char* name;
    const char* answer;
    bool noFallback;
    bool resolved;
    int fallbackCalls;
  };
  const Case cases[] = {
      {"dotted answer", "10.1.2.3", false, true, 1},
      {"answer not dotted", "fileserver", false, false, 1},
      {"all-ones answer", "255.255.255.255", false, false, 1},
      {"fallback fails", nullptr, false, false, 1},
      {"fallback not asked", "10.1.2.3", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseFallback(c.answer);
    EXPECT_EQ(ResolveAddresses(list, "nas.invalid", 0, SOCK_STREAM, 0, 445, c.noFallback), c.resolved);
    EXPECT_EQ(fallback_calls, c.fallbackCalls);
    if (!c.resolved) {
      // A failed fallback must not leave a half-made entry behind.
      EXPECT_TRUE(list.empty());
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].length, 16u);
    const sockaddr_in ipv4 = AsIpv4(list[0]);
    EXPECT_EQ(ipv4.sin_family, AF_INET);
    EXPECT_EQ(ipv4.sin_port, htons(445));
    EXPECT_EQ(ipv4.sin_addr.s_addr, inet_addr("10.1.2.3"));
  }
}

TEST_F(ResolveAddressesTest, PreparesTheNetworkBeforeEachResolutionAndSocket) {
  // Static because the replacement is a lambda without captures, turned into a plain function
  // pointer by the "+". They are reset below since statics keep their values if the test is
  // repeated in one process.
  static int calls = 0;
  static bool arguments = false;
  calls = 0;
  socket_calls::Writable().net_init.Set(+[](bool wait, bool force) {
    ++calls;
    arguments = wait && force;
    return -1;  // its outcome is not used
  });
  EXPECT_TRUE(ResolveAddresses(list, "127.0.0.1", 0, SOCK_STREAM, 0, 80, false));
  // The local-socket form asks no resolver but prepares the network all the same.
  EXPECT_TRUE(ResolveAddresses(list, "/run/x.sock", AF_UNIX, 0, 0, 0, false));
  EXPECT_EQ(calls, 2);
  // A socket prepares it again before it creates each descriptor.
  TCPSocket socket("127.0.0.1", 9, 0);
  // Constructing the socket adds two calls to the two resolutions above. The flag checked next
  // holds the arguments of the latest call.
  EXPECT_EQ(calls, 4);
  EXPECT_TRUE(arguments);
}

}  // namespace
}  // namespace Network
