// Reading every value of a key of 10,000 values by name through RegKey, against the
// least a program needs to do the same with libxml2 in the same iteration: parse the
// same file, put every value's name and text in a std::map and look each name up,
// reading its number. The two take turns in going first. Counter "ratio" is registry /
// baseline (bound: 1.5).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/registry/bench_registry.h"
#include "core/common/utf.h"

namespace {

using BenchTiming::Seconds;

constexpr int kValues = 10000;

std::string Attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, BAD_CAST name);
  std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// Parses the document, maps value names to their texts and reads every name's number.
uint64_t ReadWithLibxml2(const std::string& path, const std::vector<std::string>& names) {
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
  if (doc == nullptr) std::abort();
  std::map<std::string, std::string> values;
  for (const xmlNode* child = xmlDocGetRootElement(doc)->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || !xmlStrEqual(child->name, BAD_CAST "value")) continue;
    xmlChar* text = xmlNodeGetContent(child);
    values.emplace(Attribute(child, "name"), reinterpret_cast<const char*>(text));
    xmlFree(text);
  }
  xmlFreeDoc(doc);
  uint64_t sum = 0;
  for (const std::string& name : names) {
    const auto found = values.find(name);
    if (found == values.end()) std::abort();
    sum += std::strtoul(found->second.c_str() + 1, nullptr, 10);  // after the opening quote
  }
  return sum;
}

void BM_ReadEveryValueAgainstLibxml2(benchmark::State& state) {
  static BenchRegistry::Root root;
  const std::u16string path = root.KeyWithValues(kValues);
  const std::string file = root.DocumentPath(kValues);
  std::vector<std::string> names;
  for (const std::u16string& name : BenchRegistry::ValueNames(kValues)) names.push_back(Common::ToUtf8(name));
  double subject = 0, baseline = 0;
  bool baselineFirst = true;
  for (auto _ : state) {
    uint64_t expected = 0, got = 0;
    // The first of the two finds the heap as the other left it (many small blocks just
    // freed, which the allocator consolidates at the next large request): taking turns
    // shares that cost.
    const auto runBaseline = [&] { baseline += Seconds([&] { expected = ReadWithLibxml2(file, names); }); };
    if (baselineFirst) runBaseline();
    const double s = Seconds([&] { got = BenchRegistry::ReadEveryValue(root, path, kValues); });
    if (!baselineFirst) runBaseline();
    baselineFirst = !baselineFirst;
    if (got != expected) std::abort();
    subject += s;
    state.SetIterationTime(s);
  }
  const double iterations = double(state.iterations());
  state.counters["ratio"] = subject / baseline;
  state.counters["libxml2_map_ms"] = 1e3 * baseline / iterations;
}

BENCHMARK(BM_ReadEveryValueAgainstLibxml2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
