// The consent check of a report alone: SendSerPostQueryToKb while the consent value
// CEP is 0, so that the call reads the setting from the registry and returns without
// building a report. Reported as the time per call.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <brisko/brisko.h>

#include "tests/support/consent_setting.h"
#include "tests/support/registry_root.h"

namespace {

void BM_ConsentOff(benchmark::State& state) {
  Testing::MovedRegistryRoot root("consent_bench");
  if (!Testing::StoreSetting(u"CEP", Common::Tdword{0}).empty()) std::abort();
  const Common::Error error(0x40011, Common::SourceLocation{});
  const Brisko::ProductProperty product;
  for (auto _ : state) {
    if (Brisko::SendSerPostQueryToKb(error, product, false).Failed()) std::abort();
  }
}

BENCHMARK(BM_ConsentOff)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
