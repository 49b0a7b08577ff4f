// One key document with 1,000, 10,000 and 100,000 values: opening the key and reading
// every value by name, and setting 1,000 of its values and releasing the key (which
// writes the document back). The last lines give how the fastest run's time grows per
// tenfold number of values; linear growth is 10x, the bound we hold is 11x. BRISKO_BENCH_DIR
// picks the file system (default /tmp); on a tmpfs the flushes to disk cost nothing.
#include <benchmark/benchmark.h>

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

// Times one iteration and keeps the fastest.
class Timer {
 public:
  explicit Timer(benchmark::State& state) : state_(state) {}
  template <typename F>
  void Run(F&& f) {
    const double s = Seconds(f);
    fastest_ = std::min(fastest_, s);
    state_.SetIterationTime(s);
  }
  void Record(const char* name, int count) {
    double& kept = gFastest[name][count];
    kept = kept == 0 ? fastest_ : std::min(kept, fastest_);
    state_.counters["fastest_ms"] = 1e3 * fastest_;
    state_.counters["ns_per_value"] = 1e9 * fastest_ / count;
  }

 private:
  benchmark::State& state_;
  double fastest_ = 1e300;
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
