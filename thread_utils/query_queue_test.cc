// The query queue against real servers on 127.0.0.1: order and exactly-once delivery, the
// bound of 100 with its error, the worker surviving hostile peers, and a stop that is
// bounded even while a silent server holds a send.
#include "thread_utils/query_queue.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/common/thread_sanitizer.h"
#include "http_utils/http_query_sending.h"
#include "http_utils/http_request_head.h"
#include "http_utils/ser_post_query.h"
#include "network/report_endpoint.h"
#include "tests/support/child_process.h"
#include "tests/support/descriptor_count.h"
#include "tests/support/loopback_server.h"
#include "tests/support/report_server.h"

namespace Brisko {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

HttpUtils::QueryPointer MakeQuery(const std::string& text) {
  return std::make_shared<const HttpUtils::SerPostQuery>("http://127.0.0.1/errorcode/", "127.0.0.1",
                                                         HttpUtils::BuildRequestBody(text));
}

std::string RequestOf(const HttpUtils::Query& query) {
  return std::string(query.HeadData(), query.HeadSize()) + std::string(query.BodyData(), query.BodySize());
}

struct Outcome {
  uint32_t code;
  uint32_t line;
  std::string statusLine;
};

// Collects what the worker reports after each send.
class DeliveryLog {
 public:
  DeliveryLog() {
    SetDeliveryObserver([this](const Delivery& d) {
      {
        std::lock_guard<std::mutex> lock(lock_);
        const uint32_t line = d.outcome.Code() == 0 ? 0 : d.outcome.First()->location.line;
        outcomes_.push_back({d.outcome.Code(), line, std::string(d.statusLine)});
      }
      changed_.notify_all();
    });
  }
  ~DeliveryLog() { SetDeliveryObserver({}); }

  // The first count outcomes, once there are that many (fewer after the time-out).
  std::vector<Outcome> WaitFor(size_t count, milliseconds timeout = seconds(20)) {
    std::unique_lock<std::mutex> lock(lock_);
    changed_.wait_for(lock, timeout, [&] { return outcomes_.size() >= count; });
    return outcomes_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Outcome> outcomes_;
};

class QueryQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { Network::SetReportHostForTesting("127.0.0.1"); }
  void TearDown() override {
    Network::SetReportHostForTesting(nullptr);
    Network::SetReportPortForTesting(0);
  }
};

TEST_F(QueryQueueTest, SendsEachQueryOnceInPushOrder) {
  ReportServer server;
  Network::SetReportPortForTesting(server.port());
  std::vector<HttpUtils::QueryPointer> queries;
  {
    QueryQueue queue;
    for (int i = 0; i < 20; ++i) {
      queries.push_back(MakeQuery("query-" + std::to_string(i)));
      ASSERT_EQ(queue.Push(queries.back()).Code(), 0u);
    }
    ASSERT_TRUE(server.WaitForRequests(queries.size()));
  }
  const std::vector<std::string> received = server.Requests();
  ASSERT_EQ(received.size(), queries.size());
  for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(received[i], RequestOf(*queries[i])) << i;
}

// A server that accepts and stays silent until the test lets it answer, so the worker
// is held in one send while the queue fills.
class HeldServer {
 public:
  HeldServer()
      : server_([this](int peer, const std::string&) {
          std::unique_lock<std::mutex> lock(lock_);
          released_.wait(lock, [&] { return open_; });
          ReportServer::AnswerOk(peer, {});
        }) {}
  ~HeldServer() { Release(); }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      open_ = true;
    }
    released_.notify_all();
  }
  ReportServer& server() { return server_; }

 private:
  std::mutex lock_;
  std::condition_variable released_;
  bool open_ = false;
  ReportServer server_;  // last: its thread uses the members above
};

TEST_F(QueryQueueTest, HoldsAHundredWhileTheWorkerIsBusy) {
  HeldServer held;
  Network::SetReportPortForTesting(held.server().port());
  QueryQueue queue;
  ASSERT_EQ(queue.Push(MakeQuery("in the worker")).Code(), 0u);
  ASSERT_TRUE(held.server().WaitForAccepted(1));
  ASSERT_EQ(queue.Size(), 0u);
  for (size_t i = 0; i < QueryQueue::kCapacity; ++i) ASSERT_EQ(queue.Push(MakeQuery("waiting")).Code(), 0u) << i;

  const Common::Error full = queue.Push(MakeQuery("one too many"));
  ASSERT_EQ(full.Code(), 0x2110004u);
  EXPECT_STREQ(full.First()->location.file, "thread_utils/query_queue");
  EXPECT_STREQ(full.First()->location.function, "Push");
  EXPECT_EQ(full.First()->location.line, 78u);
  EXPECT_TRUE(full.Text().empty());
  EXPECT_EQ(queue.Size(), QueryQueue::kCapacity);

  // Once the worker takes the next query, there is room for one more.
  held.Release();
  ASSERT_TRUE(held.server().WaitForAccepted(2));
  EXPECT_EQ(queue.Push(MakeQuery("room again")).Code(), 0u);
}

// Whatever a peer does, the worker reports it, drops the query and sends the next one.
TEST_F(QueryQueueTest, WorkerGoesOnAfterHostilePeers) {
  const auto answer = [](std::string bytes) {
    return [bytes](int peer, const std::string&) { (void)::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL); };
  };
  const auto trickle = [](int peer, const std::string&) {
    for (const char byte : std::string("1 2 3\n")) {
      (void)::send(peer, &byte, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(seconds(1));
    }
  };
  const auto reset = [](int peer, const std::string&) {
    (void)::send(peer, "HTTP/1.0", 8, MSG_NOSIGNAL);
    const linger abort{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  };
  const struct {
    const char* name;
    ReportServer::Answer answer;  // null: no server, the port is closed
    const char* host;
    uint32_t code;
    uint32_t line;
    const char* statusLine;  // null: either part of it or nothing
  } cases[] = {
      {"garbage", answer("\x01\x02garbage\r\n"), "127.0.0.1", 0x2110007, 47, "\x01\x02garbage"},
      {"close at once", answer(""), "127.0.0.1", 0x2110007, 47, ""},
      {"bare LF", answer("HTTP/1.0 200 OK\n"), "127.0.0.1", 0, 0, "HTTP/1.0 200 OK"},
      {"one byte a second", trickle, "127.0.0.1", 0, 0, "1 2 3"},
      {"reset in the middle", reset, "127.0.0.1", 0x2110007, 47, nullptr},
      {"connection refused", nullptr, "127.0.0.1", 0x2110001, 78, ""},
      {"host name that does not resolve", nullptr, "no-such-host.invalid", 0x2110001, 78, ""},
  };
  DeliveryLog log;
  QueryQueue queue;
  size_t sends = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ReportServer> server;
    if (c.answer) server = std::make_unique<ReportServer>(c.answer);
    Network::SetReportHostForTesting(c.host);
    Network::SetReportPortForTesting(server ? server->port() : ClosedPort());
    ASSERT_EQ(queue.Push(MakeQuery(c.name)).Code(), 0u);
    const std::vector<Outcome> outcomes = log.WaitFor(++sends);
    ASSERT_EQ(outcomes.size(), sends);
    EXPECT_EQ(outcomes.back().code, c.code);
    EXPECT_EQ(outcomes.back().line, c.line);
    if (c.statusLine != nullptr) {
      EXPECT_EQ(outcomes.back().statusLine, c.statusLine);
    }
  }
  // A status line of 100 KiB is cut at the limit and reported malformed.
  ReportServer longLine(answer("HTTP/1.0 200 " + std::string(100 * 1024, 'x') + "\r\n"));
  Network::SetReportHostForTesting("127.0.0.1");
  Network::SetReportPortForTesting(longLine.port());
  ASSERT_EQ(queue.Push(MakeQuery("long line")).Code(), 0u);
  const std::vector<Outcome> outcomes = log.WaitFor(++sends);
  ASSERT_EQ(outcomes.size(), sends);
  EXPECT_EQ(outcomes.back().code, 0x2110007u);
  EXPECT_EQ(outcomes.back().statusLine.size(), HttpUtils::kMaxStatusLineBytes);
}

// A server that accepts and never answers holds one send; destroying the queue waits for
// it about two seconds, interrupts it and drops the queries still waiting, unsent.
TEST_F(QueryQueueTest, StopIsBoundedWhileAServerStaysSilent) {
  ReportServer silent([](int peer, const std::string&) { ReadAll(peer); });  // until the client goes
  Network::SetReportPortForTesting(silent.port());
  std::weak_ptr<const HttpUtils::Query> waiting;
  steady_clock::time_point start;
  {
    QueryQueue queue;
    ASSERT_EQ(queue.Push(MakeQuery("held")).Code(), 0u);
    ASSERT_TRUE(silent.WaitForAccepted(1));
    HttpUtils::QueryPointer query = MakeQuery("never sent");
    waiting = query;
    ASSERT_EQ(queue.Push(std::move(query)).Code(), 0u);
    start = steady_clock::now();
  }
  const auto took = steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(QueryQueue::kStopWaitMs - 100));
  EXPECT_LT(took, seconds(5));
  EXPECT_TRUE(waiting.expired());
  EXPECT_EQ(silent.Accepted(), 1u);
}

#if !BRISKO_THREAD_SANITIZER
// Without a worker (no thread could be made) the queue still takes queries until it is
// full, and goes without waiting. Thread sanitizers do not allow threads after this fork.
TEST_F(QueryQueueTest, WithoutAWorkerTheQueueFillsUp) {
  const std::string failure = Testing::RunAsNobody([]() -> std::string {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return "cannot limit the threads";
    const auto start = steady_clock::now();
    {
      QueryQueue queue;
      if (ThreadCount() != 1) return "a worker thread was made after all";
      for (size_t i = 0; i < QueryQueue::kCapacity; ++i) {
        if (queue.Push(MakeQuery("kept")).Code() != 0) return "push " + std::to_string(i) + " refused";
      }
      if (queue.Push(MakeQuery("one too many")).Code() != 0x2110004) return "the queue did not fill up";
    }
    if (steady_clock::now() - start > seconds(1)) return "the queue waited for a worker that never was";
    return "";
  });
  EXPECT_EQ(failure, "");
}
#endif

TEST_F(QueryQueueTest, IdleStopIsPrompt) {
  const auto start = steady_clock::now();
  { QueryQueue queue; }
  EXPECT_LT(steady_clock::now() - start, seconds(1));
}

}  // namespace
}  // namespace Brisko
