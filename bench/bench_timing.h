// Wall-clock timing for the benchmarks that compare against a baseline in the same run.
#pragma once

#include <chrono>

namespace BenchTiming {

template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace BenchTiming
