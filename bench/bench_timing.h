// Wall-clock timing for the benchmarks that compare against a baseline in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace BenchTiming {

template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs setup (untimed), baseline and subject once per iteration, times the subject as
// the iteration and reports subject / baseline over the whole run as "ratio".
template <typename Setup, typename Baseline, typename Subject>
void AgainstBaseline(benchmark::State& state, Setup&& setup, Baseline&& baseline, Subject&& subject) {
  double subjectTotal = 0, baselineTotal = 0;
  for (auto _ : state) {
    setup();
    baselineTotal += Seconds(baseline);
    const double s = Seconds(subject);
    subjectTotal += s;
    state.SetIterationTime(s);
  }
  state.counters["ratio"] = subjectTotal / baselineTotal;
  state.counters["baseline_s"] = baselineTotal / static_cast<double>(state.iterations());
}

}  // namespace BenchTiming
