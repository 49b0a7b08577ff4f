// One key document with 1,000, 10,000 and 100,000 values: opening the key and reading
// every value by name, and setting 1,000 of its values and releasing the key (which
// writes the document back). The last lines give how the fastest run's time grows per
// tenfold number of values; linear growth is 10x, the bound we hold is 11x. BRISKO_BENCH_DIR
// picks the file system (default /tmp); on a tmpfs the flushes to disk cost nothing. The
// page faults an iteration takes on average show memory the heap handed back to the
// kernel and had to fetch again, which the times alone do not tell apart.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "bench/bench_timing.h"
#include "bench/registry/bench_registry.h"

namespace {

using BenchTiming::Seconds;

constexpr int kValuesSet = 1000;

BenchRegistry::Root& TheRoot() {
  static BenchRegistry::Root root;
  return root;
}

// The fastest iteration, by benchmark and number of values: other work on the
// machine only ever adds time, so the minimum is the steadiest figure to compare.
std::map<std::string, std::map<int, double>> gFastest;

long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Times one iteration, keeps the fastest and counts the page faults of all.
class Timer {
 public:
  explicit Timer(benchmark::State& state) : state_(state) {}
  template <typename F>
  void Run(F&& f) {
    const long faults = PageFaults();
    const double s = Seconds(f);
    faults_ += PageFaults() - faults;
    fastest_ = std::min(fastest_, s);
    state_.SetIterationTime(s);
  }
  void Record(const char* name, int count) {
    double& kept = gFastest[name][count];
    kept = kept == 0 ? fastest_ : std::min(kept, fastest_);
    state_.counters["fastest_ms"] = 1e3 * fastest_;
    state_.counters["ns_per_value"] = 1e9 * fastest_ / count;
    state_.counters["faults"] = double(faults_) / double(state_.iterations());
  }

 private:
  benchmark::State& state_;
  double fastest_ = 1e300;
  long faults_ = 0;
};

void BM_ReadEveryValue(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::u16string path = TheRoot().KeyWithValues(count);
  Timer timer(state);
  for (auto _ : state) {
    timer.Run([&] { benchmark::DoNotOptimize(BenchRegistry::ReadEveryValue(TheRoot(), path, count)); });
  }
  timer.Record("read every value", count);
}

void BM_SetValuesAndRelease(benchmark::State& state) {
  const int count = int(state.range(0));
  const std::u16string path = TheRoot().KeyWithValues(count);
  const std::vector<std::u16string>& names = BenchRegistry::ValueNames(count);
  Timer timer(state);
  for (auto _ : state) {
    timer.Run([&] {
      std::unique_ptr<Common::RegKey> key = TheRoot().Open(path);
      for (int i = 0; i < kValuesSet; ++i) {
        std::unique_ptr<Common::RegValue> value;
        // The same numbers again: the document still counts as changed and is written.
        if (key->OpenValue(names[size_t(i)].c_str(), value).Failed() ||
            value->SetValue(Common::RegistryValue(Common::Tdword(i))).Failed())
          std::abort();
      }
    });
  }
  timer.Record("set 1,000 values and release", count);
}

// Two seconds a size give the largest one a score of runs too, so that its fastest run
// is as steady a figure as the smaller sizes' are.
constexpr double kSecondsPerSize = 2;
BENCHMARK(BM_ReadEveryValue)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->MinTime(kSecondsPerSize)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetValuesAndRelease)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->MinTime(kSecondsPerSize)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [name, times] : gFastest) {
    for (const auto& [count, seconds] : times) {
      const auto bigger = times.find(count * 10);
      if (bigger == times.end()) continue;
      printf("%s, fastest run: %d -> %d values: %.2fx the time (linear: 10, bound: 11)\n", name.c_str(), count,
             count * 10,
             bigger->second / seconds);
    }
  }
  benchmark::Shutdown();
  return 0;
}
