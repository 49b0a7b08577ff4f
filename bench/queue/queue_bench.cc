// Report delivery: reports per second the query queue's worker sends to a local server,
// against a plain blocking client sending the same bytes over fresh connections to the
// same server in the same run ("vs_plain_client", the rate ratio; 1 is as fast), and
// against the worker's own sender called on this thread ("vs_same_sender": what the queue
// and the thread hand-over cost); and the time a report call spends on the caller's thread,
// consent gate included, before the worker takes over.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <brisko/brisko.h>

#include "bench/bench_timing.h"
#include "http_utils/http_query_sending.h"
#include "http_utils/http_request_head.h"
#include "http_utils/ser_post_query.h"
#include "link/query_builder.h"
#include "link/report_delivery.h"
#include "link/consent_gate.h"
#include "network/report_endpoint.h"
#include "tests/support/consent_setting.h"
#include "tests/support/registry_root.h"
#include "tests/support/report_server.h"
#include "thread_utils/query_queue.h"

namespace {

constexpr Common::SourceFile kHere{"bench/queue/queue_bench"};
constexpr size_t kBatch = 50;  // fits the queue, so no push is refused

// Counts the worker's deliveries; wakes the waiting thread only at the count it waits
// for, so that the counting costs the worker no more than a lock.
class DeliveryCounter {
 public:
  DeliveryCounter() {
    Brisko::SetDeliveryObserver([this](const Brisko::Delivery&) {
      bool reached;
      {
        std::lock_guard<std::mutex> lock(lock_);
        reached = ++count_ == target_;
      }
      if (reached) changed_.notify_all();
    });
  }
  ~DeliveryCounter() { Brisko::SetDeliveryObserver({}); }
  void WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(lock_);
    target_ = count;
    changed_.wait(lock, [&] { return count_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  size_t count_ = 0;
  size_t target_ = 0;
};

// The baseline: connect, write head and body, read up to the status line's end, close.
void PlainClientSend(uint16_t port, const Brisko::HttpUtils::Query& query) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)::send(fd, query.HeadData(), query.HeadSize(), MSG_NOSIGNAL);
    (void)::send(fd, query.BodyData(), query.BodySize(), MSG_NOSIGNAL);
    char buffer[256];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      if (std::string_view(buffer, static_cast<size_t>(n)).find('\n') != std::string_view::npos) break;
    }
    ::shutdown(fd, SHUT_WR);
  }
  ::close(fd);
}

std::shared_ptr<const Brisko::HttpUtils::Query> SampleQuery() {
  return std::make_shared<const Brisko::HttpUtils::SerPostQuery>(
      "https://kb.example/errorcode/", "kb.example", Brisko::HttpUtils::BuildRequestBody(std::string(600, 'A')));
}

void BM_WorkerSends(benchmark::State& state) {
  ReportServer server;
  Network::SetReportHostForTesting("127.0.0.1");
  Network::SetReportPortForTesting(server.port());
  const auto query = SampleQuery();
  DeliveryCounter counter;
  Brisko::QueryQueue queue;
  double ours = 0;
  double plain = 0;
  double direct = 0;
  size_t sent = 0;
  const auto worker = [&] {
    for (size_t i = 0; i < kBatch; ++i) (void)queue.Push(query);
    counter.WaitFor(sent += kBatch);
  };
  const auto plainClient = [&] {
    for (size_t i = 0; i < kBatch; ++i) PlainClientSend(server.port(), *query);
  };
  const auto sameSender = [&] {
    for (size_t i = 0; i < kBatch; ++i) {
      Network::TCPSocket socket;
      (void)Brisko::HttpUtils::SendInsecureHttpQuery(*query, "127.0.0.1", server.port(), socket);
    }
  };
  // In turns, so that all three see the same machine load, and in a rotating order: a
  // batch runs measurably faster or slower depending on which one ran before it.
  size_t turn = 0;
  for (auto _ : state) {
    for (size_t step = 0; step < 3; ++step) {
      switch ((turn + step) % 3) {
        case 0: ours += BenchTiming::Seconds(worker); break;
        case 1: plain += BenchTiming::Seconds(plainClient); break;
        default: direct += BenchTiming::Seconds(sameSender); break;
      }
    }
    ++turn;
  }
  state.counters["reports_per_s"] = static_cast<double>(sent) / ours;
  state.counters["plain_per_s"] = static_cast<double>(sent) / plain;
  state.counters["vs_plain_client"] = plain / ours;
  state.counters["vs_same_sender"] = direct / ours;
  Network::SetReportHostForTesting(nullptr);
  Network::SetReportPortForTesting(0);
}
BENCHMARK(BM_WorkerSends)->Unit(benchmark::kMillisecond)->UseRealTime();

// What an exported report call costs its caller once consent is given, as the product
// makes it: the consent gate reading the setting from a registry root in a temporary
// directory, the token of a file error with its POSIX cause and the hand-over to the
// queue. The worker sends meanwhile; when it falls behind, the clock stops until the
// queue has room again, so no push is refused. "gate_us" is the consent check alone,
// "handover_us" the token and the hand-over without the gate.
void BM_ReportCallOnCallersThread(benchmark::State& state) {
  Testing::MovedRegistryRoot registry("queue_bench");
  if (const std::string failed = Testing::StoreSetting(u"CEP", Common::Tdword{1}); !failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  if (!Brisko::IsCepEnabled()) {
    state.SkipWithError("no consent read back");
    return;
  }
  ReportServer server;
  Network::SetReportHostForTesting("127.0.0.1");
  Network::SetReportPortForTesting(server.port());
  Common::Error error(0x40011, kHere.At("Open", 671), u"The file could not be opened.");
  Common::AddPosixError(error, 2);
  Brisko::ProductProperty product;
  product.versionMajor = 7;
  product.versionMinor = 1;
  product.buildNumber = 42780;
  product.productText = "Mirrovan Home";
  const auto drain = [] {
    while (Brisko::QueryQueue::Instance().Size() > 0) usleep(100);
  };
  size_t refused = 0;
  for (auto _ : state) {
    refused += Brisko::SendSerPostQueryToKb(error, product, false).Code() != 0;
    if (Brisko::QueryQueue::Instance().Size() > Brisko::QueryQueue::kCapacity / 2) {
      state.PauseTiming();
      drain();
      state.ResumeTiming();
    }
  }
  state.counters["refused"] = static_cast<double>(refused);
  constexpr int kCalls = 1000;
  const double gate = BenchTiming::Seconds([] {
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(Brisko::IsCepEnabled());
  });
  state.counters["gate_us"] = gate * 1e6 / kCalls;
  double handover = 0;
  for (int done = 0; done < kCalls; done += static_cast<int>(kBatch)) {
    handover += BenchTiming::Seconds([&] {
      for (size_t i = 0; i < kBatch; ++i)
        refused += Brisko::EnqueueSerPostQuery(Brisko::BuildErrorQuery(error, product, false, true, true)).Code() != 0;
    });
    drain();
  }
  state.counters["handover_us"] = handover * 1e6 / kCalls;
  drain();
  Network::SetReportHostForTesting(nullptr);
  Network::SetReportPortForTesting(0);
}
BENCHMARK(BM_ReportCallOnCallersThread)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
