// Hostile shapes whose cost must stay near their size: an element with many attributes
// in random order (text, and binary version 2, which has no count limit), and a binary
// document that refers to one long name many times. Each reports its time and the
// heap peak over the input size.
#include <benchmark/benchmark.h>

#include "bench/xml/bench_documents.h"
#include "bench/xml/heap_meter.h"

namespace {

using namespace XmlBench;

void Measure(benchmark::State& state, const std::string& bytes) {
  double peak = 0;
  for (auto _ : state) {
    HeapMeter::ResetPeak();
    const size_t before = HeapMeter::Current();
    auto tree = OurParse(bytes);
    benchmark::DoNotOptimize(tree);
    peak = std::max(peak, static_cast<double>(HeapMeter::Peak() - before));
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.counters["input_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["peak_over_input"] = peak / static_cast<double>(bytes.size());
}

void BM_RandomOrderAttributesText(benchmark::State& state) {
  Measure(state, RandomOrderAttributesText(static_cast<size_t>(state.range(0))));
}
void BM_RandomOrderAttributesBinary(benchmark::State& state) {
  Measure(state, RandomOrderAttributesBinary(static_cast<size_t>(state.range(0))));
}
// A 1 MiB name and state.range(0) references to it.
void BM_ReusedLongName(benchmark::State& state) {
  Measure(state, ReusedLongNameBinary(size_t{1} << 20, static_cast<size_t>(state.range(0))));
}

BENCHMARK(BM_RandomOrderAttributesText)->RangeMultiplier(10)->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RandomOrderAttributesBinary)->RangeMultiplier(10)->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReusedLongName)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  HeapMeter::MeterLibraries();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
