// The query queue under load: 16 producers push 10,000 reports in all at a real local
// server. The queue never holds more than 100, every refused push got the queue-full
// error, every accepted report arrives exactly once and in order per producer, and the
// heap is the same size after the second half of the load as after the first.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_utils/http_request_head.h"
#include "http_utils/ser_post_query.h"
#include "network/report_endpoint.h"
#include "tests/support/report_server.h"
#include "thread_utils/query_queue.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRISKO_HEAP_MEASURED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRISKO_HEAP_MEASURED 0
#endif
#endif
#ifndef BRISKO_HEAP_MEASURED
#define BRISKO_HEAP_MEASURED 1
#endif

namespace Brisko {
namespace {

constexpr int kProducers = 16;
constexpr int kRounds = 2;
constexpr int kPushesPerRound = 10'000 / kRounds / kProducers;

// Per producer: the sequence numbers it had accepted, and those the server received.
struct Ledger {
  std::vector<int> accepted;
  std::vector<int> received;
};

TEST(QueryQueueLoadTest, SixteenProducersTenThousandReports) {
  std::vector<Ledger> ledgers(kProducers);
  for (Ledger& l : ledgers) {
    l.accepted.reserve(kRounds * kPushesPerRound);
    l.received.reserve(kRounds * kPushesPerRound);
  }
  std::mutex receivedLock;
  ReportServer server(ReportServer::AnswerOk, [&](std::string&& request) {
    // The body is "encoded=<producer>-<sequence>".
    const size_t at = request.find("\r\n\r\nencoded=");
    if (at == std::string::npos) return ADD_FAILURE() << "not a report: " << request;
    char* end = nullptr;
    const long producer = std::strtol(request.c_str() + at + 12, &end, 10);
    const long sequence = std::strtol(end + 1, nullptr, 10);
    if (producer < 0 || producer >= kProducers) return ADD_FAILURE() << "no such producer " << producer;
    std::lock_guard<std::mutex> lock(receivedLock);
    ledgers[producer].received.push_back(static_cast<int>(sequence));
  });
  Network::SetReportHostForTesting("127.0.0.1");
  Network::SetReportPortForTesting(server.port());

  std::atomic<size_t> accepted{0};
  std::atomic<size_t> refusedOtherwise{0};
  std::atomic<size_t> largest{0};
  size_t heapAfterFirstRound = 0;
  {
    QueryQueue queue;
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::thread> producers;
      for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p, round] {
          for (int i = 0; i < kPushesPerRound; ++i) {
            const int sequence = round * kPushesPerRound + i;
            const std::string text = std::to_string(p) + "-" + std::to_string(sequence);
            auto query = std::make_shared<const HttpUtils::SerPostQuery>("http://127.0.0.1/errorcode/", "127.0.0.1",
                                                                         HttpUtils::BuildRequestBody(text));
            const uint32_t code = queue.Push(std::move(query)).Code();
            const size_t size = queue.Size();
            for (size_t seen = largest.load(); size > seen && !largest.compare_exchange_weak(seen, size);) {
            }
            if (code == 0) {
              ledgers[p].accepted.push_back(sequence);
              ++accepted;
            } else if (code != 0x2110004) {
              ++refusedOtherwise;
            } else {
              std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the worker catch up
            }
          }
        });
      }
      for (std::thread& t : producers) t.join();
      ASSERT_TRUE(server.WaitForRequests(accepted.load(), std::chrono::seconds(60)));
      if (round == 0) heapAfterFirstRound = mallinfo2().uordblks;
    }
    if (BRISKO_HEAP_MEASURED) {
      const size_t heap = mallinfo2().uordblks;
      EXPECT_LT(heap, heapAfterFirstRound + 256 * 1024) << "after the first round " << heapAfterFirstRound;
    }
  }
  Network::SetReportHostForTesting(nullptr);
  Network::SetReportPortForTesting(0);

  EXPECT_LE(largest.load(), QueryQueue::kCapacity);
  EXPECT_EQ(refusedOtherwise.load(), 0u);
  EXPECT_GT(accepted.load(), QueryQueue::kCapacity);  // the worker really drained the queue
  std::lock_guard<std::mutex> lock(receivedLock);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(ledgers[p].received, ledgers[p].accepted) << "producer " << p;
}

}  // namespace
}  // namespace Brisko
