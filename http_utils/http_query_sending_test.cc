// Sending a report request to real servers on 127.0.0.1 that each test starts itself,
// and reading their status lines: good, short, malformed, too long, closed early, and
// split across many reads.
#include "http_utils/http_query_sending.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http_utils/http_request_head.h"
#include "http_utils/ser_post_query.h"
#include "network/tcp_socket.h"
#include "tests/support/loopback_server.h"

namespace Brisko::HttpUtils {
namespace {

constexpr const char* kFile = "http_utils/http_query_sending";

struct Expected {
  uint32_t code = 0;  // 0: success
  const char* function = nullptr;
  uint32_t line = 0;
};

// Sends the report request of target and body on a socket of its own.
Common::Error SendRequest(const std::string& target, const std::string& body, const char* host, uint16_t port) {
  Network::TCPSocket socket;
  return SendInsecureHttpQuery(SerPostQuery(target, host, body), host, port, socket);
}

void ExpectOutcome(const Common::Error& error, const Expected& expected) {
  ASSERT_EQ(error.Code(), expected.code);
  if (expected.code == 0) return;
  const Common::SourceLocation& location = error.First()->location;
  EXPECT_STREQ(location.file, kFile);
  EXPECT_STREQ(location.function, expected.function);
  EXPECT_EQ(location.line, expected.line);
  EXPECT_TRUE(error.Text().empty());
}

// Reads exactly count bytes of the request, so the answer never races the client's
// sends.
std::string ReadExactly(int fd, size_t count) {
  std::string text(count, '\0');
  size_t done = 0;
  for (ssize_t n; done < count && (n = ::read(fd, text.data() + done, count - done)) > 0;) done += n;
  text.resize(done);
  return text;
}

void WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += n;
  }
}

TEST(HttpQuerySendingTest, StatusLines) {
  const Expected ok{};
  const Expected noBlank{0x2110007, "ReadResponseCode", 47};
  const Expected oneBlank{0x2110007, "ReadResponseCode", 52};
  const Expected notNumber{0x2110007, "ReadResponseCode", 58};
  const std::string tooLong = "HTTP/1.1 200 " + std::string(100 * 1024, 'x') + "\r\n";
  const struct {
    const char* name;
    std::vector<std::string> chunks;  // written one after another, with a pause between
    Expected expected;
    bool reset = false;  // the server then aborts the connection instead of closing it
  } cases[] = {
      {"200 OK", {"HTTP/1.1 200 OK\r\nContent-Length:0\r\n\r\n"}, ok},
      {"code 500 still delivered", {"HTTP/1.0 500 Internal Server Error\r\n"}, ok},
      {"bare LF", {"HTTP/1.0 404 Not Found\nrest"}, ok},
      {"hexadecimal code", {"HTTP/1.0 0xC8 OK\r\n"}, ok},
      {"closed at the end of the line", {"HTTP/1.0 200 OK"}, ok},
      {"split byte by byte", {"H", "T", "T", "P", "/", "1", ".", "0", " ", "2", "0", "0", " ", "O", "K", "\r"}, ok},
      {"line of exactly the limit", {"HTTP/1.0 200 " + std::string(kMaxStatusLineBytes - 13, 'x') + "\n"}, ok},
      {"closed before any byte", {}, noBlank},
      {"garbage", {"garbage\r\n"}, noBlank},
      {"empty line", {"\r\n"}, noBlank},
      {"no reason phrase", {"HTTP/1.0 200\r\n"}, oneBlank},
      {"code not a number", {"HTTP/1.0 2x0 OK\r\n"}, notNumber},
      {"empty code", {"HTTP/1.0  OK\r\n"}, notNumber},
      {"code overflows", {"HTTP/1.0 99999999999999999999 OK\r\n"}, notNumber},
      {"line longer than the limit", {"HTTP/1.0 200 " + std::string(kMaxStatusLineBytes - 12, 'x') + "\n"},
       notNumber},
      {"status line of 100 KiB", {tooLong}, notNumber},
      {"reset in the middle", {"HTTP/1.0"}, noBlank, true},
  };
  const std::string body = BuildRequestBody("token");
  const std::string head = BuildRequestHead("http://127.0.0.1/errorcode/", "127.0.0.1", body.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string received;
    Common::Error outcome;
    {
      LoopbackServer server;
      server.Serve([&](int peer) {
        received = ReadExactly(peer, head.size() + body.size());
        for (const std::string& chunk : c.chunks) {
          WriteAll(peer, chunk);
          if (c.chunks.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (c.reset) {
          const linger abort{1, 0};
          ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
      });
      outcome = SendRequest("http://127.0.0.1/errorcode/", body, "127.0.0.1", server.port());
    }  // joins the server thread
    ExpectOutcome(outcome, c.expected);
    EXPECT_EQ(received, head + body);
  }
}

TEST(HttpQuerySendingTest, EmptyBodySendsTheHeadOnly) {
  const std::string head = BuildRequestHead("http://127.0.0.1/errorcode/", "127.0.0.1", 0);
  std::string received;
  Common::Error outcome;
  {
    LoopbackServer server;
    server.Serve([&](int peer) {
      received = ReadExactly(peer, head.size());
      WriteAll(peer, "HTTP/1.0 200 OK\r\n");
      ::shutdown(peer, SHUT_WR);
      received += ReadAll(peer);  // nothing more arrives before the client's close
    });
    outcome = SendRequest("http://127.0.0.1/errorcode/", "", "127.0.0.1", server.port());
  }
  ExpectOutcome(outcome, {});
  EXPECT_EQ(received, head);
}

TEST(HttpQuerySendingTest, NoConnection) {
  const Expected notConnected{0x2110001, "SendInsecureHttpQuery", 78};
  ExpectOutcome(SendRequest("http://x/errorcode/", "", "127.0.0.1", ClosedPort()), notConnected);
  ExpectOutcome(SendRequest("http://x/errorcode/", "", "no-such-host.invalid", 80), notConnected);
}

// The sender's own socket has a long receive time-out; a short one on a socket of the
// test shows that a silent peer ends the line like a closed connection.
TEST(HttpQuerySendingTest, ReceiveTimeoutReadsAsClosed) {
  LoopbackServer server;
  server.Serve([](int peer) { ReadAll(peer); });  // silent until the client closes
  Network::TCPSocket socket("127.0.0.1", server.port(), 0);
  ASSERT_NE(socket.Descriptor(), -1);
  ASSERT_TRUE(socket.SetReceiveTimeout(100));
  const auto start = std::chrono::steady_clock::now();
  try {
    ReadResponseCode(socket);
    ADD_FAILURE() << "a silent peer gave a status line";
  } catch (const Common::Error& error) {
    ExpectOutcome(error, {0x2110007, "ReadResponseCode", 47});
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace Brisko::HttpUtils
