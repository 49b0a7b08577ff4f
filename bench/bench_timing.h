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

// Seconds spent in each part over a whole run.
struct Totals {
  double subject = 0;
  double baseline = 0;
  double durable = 0;
};

// Runs setup (untimed), baseline, makeDurable and subject once per iteration and times
// the subject as the iteration.
template <typename Setup, typename Baseline, typename MakeDurable, typename Subject>
Totals RunAgainstBaseline(benchmark::State& state, Setup&& setup, Baseline&& baseline, MakeDurable&& makeDurable,
                          Subject&& subject) {
  Totals totals;
  for (auto _ : state) {
    setup();
    totals.baseline += Seconds(baseline);
    totals.durable += Seconds(makeDurable);
    const double s = Seconds(subject);
    totals.subject += s;
    state.SetIterationTime(s);
  }
  state.counters["ratio"] = totals.subject / totals.baseline;
  state.counters["baseline_s"] = totals.baseline / static_cast<double>(state.iterations());
  return totals;
}

// Runs setup (untimed), baseline and subject once per iteration, times the subject as
// the iteration and reports subject / baseline over the whole run as "ratio".
template <typename Setup, typename Baseline, typename Subject>
void AgainstBaseline(benchmark::State& state, Setup&& setup, Baseline&& baseline, Subject&& subject) {
  RunAgainstBaseline(state, setup, baseline, [] {}, subject);
}

// As AgainstBaseline, for a subject that makes its result durable: makeDurable (timed
// right after the baseline) brings the baseline's result to the disk as well. Reports
// besides "ratio" the fair one, "ratio_durable" = subject / (baseline + makeDurable),
// and the time makeDurable took as "durable_s".
template <typename Setup, typename Baseline, typename MakeDurable, typename Subject>
void AgainstDurableBaseline(benchmark::State& state, Setup&& setup, Baseline&& baseline,
                            MakeDurable&& makeDurable, Subject&& subject) {
  const Totals totals = RunAgainstBaseline(state, setup, baseline, makeDurable, subject);
  state.counters["ratio_durable"] = totals.subject / (totals.baseline + totals.durable);
  state.counters["durable_s"] = totals.durable / static_cast<double>(state.iterations());
}

}  // namespace BenchTiming
