// TCPSocket against real servers on 127.0.0.1 that each test starts itself, and through
// the system-call table for the failures a loopback server cannot produce.
#include "network/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "network/report_endpoint.h"
#include "network/socket_calls_testing.h"
#include "tests/support/descriptor_count.h"
#include "tests/support/loopback_server.h"

namespace Network {
namespace {

using Clock = std::chrono::steady_clock;

// Exercises the client socket end to end: tests start a loopback server with a handler for the
// accepted peer, connect to it, and check results, timing and descriptor counts. Failures that a
// local server cannot provoke come from replaced entries in the process-wide system-call table.
// The teardown puts the real calls back after each test, so a replacement cannot leak into the
// next one. Tests that need a full accept queue start the handler only after measuring, and skip
// themselves when the queue did not fill.
class TCPSocketTest : public testing::Test {
 protected:
  void TearDown() override { socket_calls::RestoreAll(); }
};

TEST_F(TCPSocketTest, SendsAndReceivesWithAndWithoutConnectTimeout) {
  // 0 takes the single blocking connect, the other value the non-blocking connect with poll; the
  // outcome must be the same.
  for (const uint32_t timeoutMs : {0u, kReportConnectTimeoutMs}) {
    SCOPED_TRACE(timeoutMs);
    std::string received;
    LoopbackServer server;
    server.Serve([&](int peer) {
      received = ReadAll(peer);  // until the client shuts its sending side down
      ::write(peer, "HTTP/1.0 200 OK\r\n", 17);
    });
    TCPSocket socket("127.0.0.1", server.port(), timeoutMs);
    ASSERT_NE(socket.Descriptor(), -1);
    EXPECT_EQ(fcntl(socket.Descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(fcntl(socket.Descriptor(), F_GETFL) & O_NONBLOCK, 0) << "blocking again after connect";
    EXPECT_TRUE(socket.Send("head", 4, "", 0, "body", 4));
    // Ends the server's ReadAll. Without it the server would wait for more input while the client
    // waits for the reply.
    socket.ShutdownWrite();

    // The reply of 17 bytes is split over both buffers, 8 and then 9, which shows that one receive
    // fills them in order.
    char first[8], second[9];
    EXPECT_EQ(socket.Receive(first, sizeof first, second, sizeof second, false), 17);
    EXPECT_EQ(std::string(first, 8) + std::string(second, 9), "HTTP/1.0 200 OK\r\n");
    char byte;
    EXPECT_EQ(socket.Receive(&byte, 1, nullptr, 0, false), 0) << "the peer closed";
    socket.Close();
    // The server answers only after ReadAll has returned, so once the reply is here, received is
    // complete.
    EXPECT_EQ(received, "headbody");
  }
}

TEST_F(TCPSocketTest, RefusedConnectionLeavesNoDescriptor) {
  // Counted before any attempt, so a descriptor left behind by either connect path or by the
  // failed lookup shows up at the end.
  const int before = OpenDescriptorCount();
  for (const uint32_t timeoutMs : {0u, 2000u}) {
    TCPSocket socket("127.0.0.1", ClosedPort(), timeoutMs);
    EXPECT_EQ(socket.Descriptor(), -1) << timeoutMs;
  }
  // The top-level domain "invalid" is reserved and does not resolve, so this one fails in the
  // lookup, before a socket exists.
  TCPSocket unresolved("host.invalid", 80, 0);
  EXPECT_EQ(unresolved.Descriptor(), -1);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// The resolver answers a closed port first and the listening one second.
addrinfo* g_two_addresses = nullptr;
// Ignores host, port and hints and reports success with the prepared list. The list sits in a
// global because a plain function cannot capture it.
int TwoAddresses(const char*, const char*, const addrinfo*, addrinfo** results) {
  *results = g_two_addresses;
  return 0;
}

TEST_F(TCPSocketTest, ConnectsToTheSecondAddressWhenTheFirstRefuses) {
  LoopbackServer server;
  server.Serve([](int peer) { ::write(peer, "x", 1); });
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* refusing = nullptr;
  addrinfo* listening = nullptr;
  ASSERT_EQ(getaddrinfo("127.0.0.1", std::to_string(ClosedPort()).c_str(), &hints, &refusing), 0);
  ASSERT_EQ(getaddrinfo("127.0.0.1", std::to_string(server.port()).c_str(), &hints, &listening), 0);
  refusing->ai_next = listening;  // freed as one list by the socket
  g_two_addresses = refusing;
  // Installed only after the two real lookups above, which would otherwise get the prepared list
  // themselves.
  socket_calls::Writable().getaddrinfo.Set(&TwoAddresses);

  // Neither the host nor port 1 matters, since the replaced lookup looks at neither.
  TCPSocket socket("anything", 1, 0);
  ASSERT_NE(socket.Descriptor(), -1);
  char byte = 0;
  EXPECT_EQ(socket.Receive(&byte, 1, nullptr, 0, false), 1);
  // Only the listening server sends this byte, so the connection went past the refusing address to
  // the second one.
  EXPECT_EQ(byte, 'x');
}

// Makes each step of a connect with a time-out fail in turn and checks that the descriptor is gone
// afterwards. The cases follow the order of the calls: socket, connect, poll, getsockopt, then the
// two fcntl calls that restore blocking mode.
TEST_F(TCPSocketTest, ConnectFailuresCloseTheDescriptor) {
  using socket_calls::FailNth;
  using socket_calls::Table;
  struct Case {
    const char* name;
    void (*arm)();
  };
  const Case cases[] = {
      {"socket", [] { FailNth<&Table::socket>(1, EMFILE, -1); }},
      {"connect", [] { FailNth<&Table::connect>(1, ENETUNREACH, -1); }},
      {"poll times out", [] { FailNth<&Table::poll>(1, 0, 0); }},
      {"poll fails", [] { FailNth<&Table::poll>(1, EINTR, -1); }},
      {"no pending error readable", [] { FailNth<&Table::getsockopt>(1, ENOTSOCK, -1); }},
      {"pending error", [] {
         // Here getsockopt itself succeeds and delivers ECONNREFUSED as the socket's pending
         // error, so only the check of the delivered value can fail the connect.
         socket_calls::Writable().getsockopt.Set(+[](int, int, int, void* value, socklen_t*) {
           *static_cast<int*>(value) = ECONNREFUSED;
           return 0;
         });
       }},
      {"flags unreadable", [] { FailNth<&Table::fcntl>(1, EBADF, -1); }},
      {"blocking again", [] { FailNth<&Table::fcntl>(2, EBADF, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the server exists and compared after the inner block, when the server and the
    // releasing connection are gone too.
    const int before = OpenDescriptorCount();
    {
      LoopbackServer server;
      server.Serve([](int) {});
      // The socket is made non-blocking and close-on-exec; after the connect, fcntl reads
      // the flags, then writes them back without O_NONBLOCK.
      c.arm();
      {
        // The time-out must not be 0: a blocking connect never reaches poll, getsockopt or fcntl,
        // and those cases would not fail.
        TCPSocket socket("127.0.0.1", server.port(), 1000);
        EXPECT_EQ(socket.Descriptor(), -1);
      }
      // The real calls have to be back before the releasing connection, which must get through to
      // the server.
      socket_calls::RestoreAll();
      // Lets the server thread end when the failure came before any connect.
      TCPSocket release("127.0.0.1", server.port(), 0);
    }
    EXPECT_EQ(OpenDescriptorCount(), before) << "every descriptor of the attempt is closed";
  }
}

TEST_F(TCPSocketTest, ConnectTimesOutWhenTheServerDoesNotAnswer) {
  // A listener whose backlog is full drops further connection requests unanswered.
  LoopbackServer server(0);
  // These two take up the queue before the measured attempt. The second has a time-out of its own,
  // so the test goes on even if its request is dropped already.
  TCPSocket first("127.0.0.1", server.port(), 0), second("127.0.0.1", server.port(), 200);
  const auto start = Clock::now();
  TCPSocket late("127.0.0.1", server.port(), 300);
  const auto waited = Clock::now() - start;
  // Serving starts only after the measurement, since accepting earlier would make room in the
  // queue and let the late connection through.
  server.Serve([](int) {});
  if (late.Descriptor() != -1) GTEST_SKIP() << "the backlog never filled";
  // The lower bound stays 50 ms under the time-out of 300 ms to allow for timer inaccuracy; the
  // upper one is generous for slow machines.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(3));
  TCPSocket release("127.0.0.1", server.port(), 0);
}

TEST_F(TCPSocketTest, InterruptEndsAWaitingConnect) {
  LoopbackServer server(0);
  TCPSocket first("127.0.0.1", server.port(), 0), second("127.0.0.1", server.port(), 200);
  // Constructed without connecting, so that the other thread can reach the object while Connect is
  // still waiting.
  TCPSocket socket;
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    socket.Interrupt();
  });
  const auto start = Clock::now();
  const bool connected = socket.Connect("127.0.0.1", server.port(), 10'000);
  const auto waited = Clock::now() - start;
  interrupter.join();
  server.Serve([](int) {});
  // The interrupt comes after 200 ms. A connection made in under 150 ms cannot have been waiting
  // for it, so the queue had room and the test proves nothing.
  if (connected && waited < std::chrono::milliseconds(150)) GTEST_SKIP() << "the backlog never filled";
  EXPECT_FALSE(connected);
  EXPECT_EQ(socket.Descriptor(), -1);
  // Far below the connect time-out of 10 s, so it was the interrupt that ended the wait.
  EXPECT_LT(waited, std::chrono::seconds(3));
}

TEST_F(TCPSocketTest, ZeroTimeoutNeverSwitchesToNonBlocking) {
  // Static because a lambda that is converted to a function pointer cannot capture. The assignment
  // below resets it when the test is repeated in one process.
  static int flag_writes = 0;
  flag_writes = 0;
  socket_calls::Writable().fcntl.Set(+[](int fd, int command, int argument) {
    if (command == F_SETFL) ++flag_writes;
    // Real() reaches the system call itself; calling through the table entry would come back to
    // this lambda without end.
    return socket_calls::Sys().fcntl.Real()(fd, command, argument);
  });
  LoopbackServer server;
  server.Serve([](int) {});
  TCPSocket socket("127.0.0.1", server.port(), 0);
  EXPECT_NE(socket.Descriptor(), -1);
  EXPECT_EQ(flag_writes, 0);
}

TEST_F(TCPSocketTest, ShortWriteIsAFailure) {
  // Claims 4 of 10 bytes without sending anything. Send must report failure, because the caller is
  // not told how much went out.
  socket_calls::Writable().sendmsg.Set(+[](int, const msghdr*, int) -> ssize_t { return 4; });
  LoopbackServer server;
  server.Serve([](int) {});
  TCPSocket socket("127.0.0.1", server.port(), 0);
  EXPECT_FALSE(socket.Send("0123456789", 10, nullptr, 0, nullptr, 0));
  // Now the count equals the total length, and the same call succeeds: the returned count alone
  // decides.
  socket_calls::Writable().sendmsg.Set(+[](int, const msghdr*, int) -> ssize_t { return 10; });
  EXPECT_TRUE(socket.Send("0123456789", 10, nullptr, 0, nullptr, 0));
}

TEST_F(TCPSocketTest, CloseTwiceClosesOnce) {
  static int closes = 0;
  closes = 0;
  socket_calls::Writable().close.Set(+[](int fd) {
    ++closes;
    return socket_calls::Sys().close.Real()(fd);
  });
  LoopbackServer server;
  server.Serve([](int) {});
  {
    TCPSocket socket("127.0.0.1", server.port(), 0);
    socket.Close();
    socket.Close();
    EXPECT_EQ(socket.Descriptor(), -1);
  }
  EXPECT_EQ(closes, 1) << "the destructor found nothing left";
}

TEST_F(TCPSocketTest, OperationsWithoutDescriptorFail) {
  // Holds no descriptor, so each operation must stop at its own check for -1 and report failure,
  // or quietly do nothing when it returns void.
  TCPSocket socket;
  char byte;
  EXPECT_FALSE(socket.SetNoDelay(true));
  EXPECT_FALSE(socket.SetKeepAlive());
  EXPECT_FALSE(socket.SetReceiveTimeout(10));
  EXPECT_FALSE(socket.SetNonBlocking(true));
  EXPECT_FALSE(socket.Send("x", 1, nullptr, 0, nullptr, 0));
  EXPECT_EQ(socket.Receive(&byte, 1, nullptr, 0, true), 0);
  socket.ShutdownWrite();
  socket.Interrupt();
  socket.Close();
  EXPECT_EQ(socket.Reserved7(), 0u);
  EXPECT_EQ(socket.Reserved11(), nullptr);
  // The class has two bases, so the cast picks the Socket part whose address AsSocket must return.
  EXPECT_EQ(&socket.AsSocket(), static_cast<Socket*>(&socket));
}

TEST_F(TCPSocketTest, OptionsReachTheDescriptor) {
  LoopbackServer server;
  server.Serve([](int) {});
  TCPSocket socket("127.0.0.1", server.port(), 0);
  auto option = [&](int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    // Asks the kernel directly instead of going through the class, so the test sees the option
    // itself and not merely the setter's result.
    getsockopt(socket.Descriptor(), level, name, &value, &length);
    return value;
  };
  ASSERT_TRUE(socket.SetNoDelay(true));
  EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0);
  ASSERT_TRUE(socket.SetNoDelay(false));
  EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 0);
  ASSERT_TRUE(socket.SetKeepAlive());
  EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
}

TEST_F(TCPSocketTest, DetachHandsTheDescriptorOver) {
  LoopbackServer server;
  server.Serve([](int peer) { ::write(peer, "y", 1); });
  TCPSocket socket("127.0.0.1", server.port(), 0);
  const int fd = socket.Descriptor();
  std::vector<uint8_t> pending{1, 2, 3};
  // Starts with an owner of -1, which has nothing to close when Detach replaces it.
  std::unique_ptr<SocketDescriptor> owner = std::make_unique<SocketDescriptorDefault>(-1);
  socket.Detach(pending, owner);
  // The old contents 1, 2, 3 are replaced by a single zero byte, not added to.
  EXPECT_EQ(pending, std::vector<uint8_t>{0});
  EXPECT_EQ(socket.Descriptor(), -1);
  ASSERT_TRUE(owner->IsValid());
  EXPECT_EQ(owner->Get(), fd);
  EXPECT_EQ(owner->GetNative(), fd);
  char byte = 0;
  // Reads through the remembered number, past both objects, to show that the connection survived
  // the handover.
  EXPECT_EQ(::read(fd, &byte, 1), 1) << "still open after the socket let go";
  owner.reset();
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed by its new owner";

  SocketDescriptorDefault released(::dup(0));
  const int kept = released.Release();
  EXPECT_FALSE(released.IsValid());
  // The 32-bit -1 must stay -1 in 64 bits; widened without its sign it would read 4294967295.
  EXPECT_EQ(released.GetNative(), -1) << "sign-extended";
  EXPECT_EQ(::close(kept), 0) << "Release stopped owning it";
}

TEST_F(TCPSocketTest, ReceiveTimeoutCountsAsClosed) {
  LoopbackServer server;
  std::promise<void> done;
  // Keeps the peer open while the client waits, so that the 0 below comes from the time-out and
  // not from a closed connection.
  server.Serve([&](int) { done.get_future().wait(); });  // accepts and stays silent
  TCPSocket socket("127.0.0.1", server.port(), kReportConnectTimeoutMs);
  ASSERT_TRUE(socket.SetReceiveTimeout(150));
  const auto start = Clock::now();
  char byte;
  EXPECT_EQ(socket.Receive(&byte, 1, nullptr, 0, false), 0);
  // The wait is set to 150 ms; the bound of 100 ms leaves room for timer inaccuracy yet rules out
  // an immediate return.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  done.set_value();
}

TEST_F(TCPSocketTest, InterruptEndsABlockedReceiveFromAnotherThread) {
  LoopbackServer server;
  std::promise<void> done;
  server.Serve([&](int) { done.get_future().wait(); });
  // No receive time-out is set, so with a silent server only the interrupt can end the receive.
  TCPSocket socket("127.0.0.1", server.port(), 0);
  ASSERT_NE(socket.Descriptor(), -1);
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    socket.Interrupt();
  });
  const auto start = Clock::now();
  char byte;
  EXPECT_EQ(socket.Receive(&byte, 1, nullptr, 0, false), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  // Joined before sending, so the shutdown has certainly finished when Send is tried.
  interrupter.join();
  EXPECT_FALSE(socket.Send("x", 1, nullptr, 0, nullptr, 0)) << "sending is shut down too";
  done.set_value();
}

TEST_F(TCPSocketTest, InterruptBeforeConnectMakesItFail) {
  LoopbackServer server;
  server.Serve([](int) {});
  TCPSocket socket;
  // With no descriptor yet, this only sets the flag; Connect then creates a socket, finds the flag
  // set and closes it again.
  socket.Interrupt();
  EXPECT_FALSE(socket.Connect("127.0.0.1", server.port(), 0));
  EXPECT_EQ(socket.Descriptor(), -1);
  TCPSocket release("127.0.0.1", server.port(), 0);
}

TEST(ReportEndpoint, PortIs80UnlessATestChoseAnother) {
  EXPECT_EQ(ReportPort(), 80);
  SetReportPortForTesting(8080);
  EXPECT_EQ(ReportPort(), 8080);
  // 0 brings the default back, which also keeps the changed port from reaching later tests in this
  // process.
  SetReportPortForTesting(0);
  EXPECT_EQ(ReportPort(), 80);
}

}  // namespace
}  // namespace Network
