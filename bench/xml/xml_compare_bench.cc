// Our XML readers and writer against pugixml and libxml2 on three 10 MB documents
// (registry-shaped, long texts, 200 levels deep, compact). Every figure is a ratio measured in
// the same run, on a warm heap (BM_Compare, repeated parses in one process that keeps the
// memory it frees, so that no parse pays for pages the kernel supplies) and on a fresh
// one (--fresh: one parse per child process, --runs children per reader). Times are
// the fastest of their runs, taken in rounds that alternate the readers: load from other
// processes only ever adds time, so the fastest run is the figure that noise disturbs least.
//   read_vs_pugixml, read_vs_libxml2   our text read time over theirs
//   binary_vs_text                     our binary read over our text read of the tree
//   peak_over_input (and _pugixml, _libxml2)  peak heap while reading over input size
//   free_vs_parse                      freeing our tree over parsing it
//   write_vs_libxml2                   our text write over xmlDocDumpMemory
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <unistd.h>
#include <sstream>
#include <string>

#include "bench/bench_timing.h"
#include "bench/xml/bench_documents.h"
#include "bench/xml/heap_meter.h"
#include "core/xml/xml_writer.h"

namespace {

using namespace XmlBench;
using BenchTiming::Seconds;

enum class Reader { kOurs, kOursBinary, kPugixml, kLibxml2 };
constexpr const char* kReaderNames[] = {"ours", "ours_binary", "pugixml", "libxml2"};

struct Measured {
  double seconds = 0;
  double peakOverInput = 0;
  double freeSeconds = 0;
};

// One parse of bytes by reader, with the time and the heap peak it took; the tree is
// freed afterwards, outside the time.
Measured ParseOnce(Reader reader, const std::string& bytes) {
  Measured m;
  HeapMeter::SettleHeap();
  HeapMeter::ResetPeak();
  const size_t before = HeapMeter::Current();
  switch (reader) {
    case Reader::kOurs:
    case Reader::kOursBinary: {
      std::unique_ptr<Common::XmlElement> tree;
      m.seconds = Seconds([&] { tree = OurParse(bytes); });
      if (!tree) std::abort();
      m.peakOverInput = static_cast<double>(HeapMeter::Peak() - before) / static_cast<double>(bytes.size());
      m.freeSeconds = Seconds([&] { tree.reset(); });
      break;
    }
    case Reader::kPugixml: {
      pugi::xml_document doc;
      m.seconds = Seconds([&] {
        if (!doc.load_buffer(bytes.data(), bytes.size())) std::abort();
      });
      m.peakOverInput = static_cast<double>(HeapMeter::Peak() - before) / static_cast<double>(bytes.size());
      break;
    }
    case Reader::kLibxml2: {
      xmlDoc* doc = nullptr;
      m.seconds = Seconds([&] {
        doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "b.xml", nullptr, XML_PARSE_NONET);
      });
      if (!doc) std::abort();
      m.peakOverInput = static_cast<double>(HeapMeter::Peak() - before) / static_cast<double>(bytes.size());
      xmlFreeDoc(doc);
      break;
    }
  }
  return m;
}

struct Documents {
  std::unique_ptr<Common::XmlElement> tree;
  std::string text;
  std::string binary;
};

const Documents& DocumentsOf(Shape shape) {
  static std::map<Shape, Documents> cache;
  Documents& d = cache[shape];
  if (!d.tree) {
    d.tree = ShapedTree(shape);
    d.text = SavedText(shape, *d.tree);
    d.binary = Saved(*d.tree, Common::kXmlSaveBinary);
  }
  return d;
}

// Keeps the fastest time and the highest peak of the runs it is given.
struct Fastest {
  Measured best{1e300, 0, 1e300};
  void Add(const Measured& m) {
    best.seconds = std::min(best.seconds, m.seconds);
    best.freeSeconds = std::min(best.freeSeconds, m.freeSeconds);
    best.peakOverInput = std::max(best.peakOverInput, m.peakOverInput);
  }
};

// The reader parses the document several times in a row after one untimed parse, so
// that it runs on a heap warmed by its own kind of work.
void Warm(Reader reader, const std::string& bytes, int runs, Fastest& fastest) {
  ParseOnce(reader, bytes);
  for (int run = 0; run < runs; ++run) fastest.Add(ParseOnce(reader, bytes));
}

void WarmWrite(const std::function<void()>& write, int runs, Fastest& fastest) {
  write();
  for (int run = 0; run < runs; ++run) {
    HeapMeter::SettleHeap();
    fastest.Add({Seconds(write), 0, 0});
  }
}

void BM_Compare(benchmark::State& state) {
  const Shape shape = kShapes[state.range(0)];
  const Documents& d = DocumentsOf(shape);
  constexpr int kRounds = 3;
  constexpr int kRuns = 3;
  for (auto _ : state) {
    Fastest oursRuns, binaryRuns, pugixmlRuns, libxml2Runs, writeRuns, libxmlWriteRuns;
    xmlDoc* libxml = xmlReadMemory(d.text.data(), static_cast<int>(d.text.size()), "b.xml", nullptr, XML_PARSE_NONET);
    for (int round = 0; round < kRounds; ++round) {
      Warm(Reader::kOurs, d.text, kRuns, oursRuns);
      Warm(Reader::kOursBinary, d.binary, kRuns, binaryRuns);
      Warm(Reader::kPugixml, d.text, kRuns, pugixmlRuns);
      Warm(Reader::kLibxml2, d.text, kRuns, libxml2Runs);
      WarmWrite([&] { benchmark::DoNotOptimize(SavedText(shape, *d.tree)); }, kRuns, writeRuns);
      WarmWrite([&] {
        xmlChar* bytes = nullptr;
        int size = 0;
        xmlDocDumpMemory(libxml, &bytes, &size);
        xmlFree(bytes);
      }, kRuns, libxmlWriteRuns);
    }
    xmlFreeDoc(libxml);
    const Measured& ours = oursRuns.best;
    const Measured& binary = binaryRuns.best;
    const Measured& pugixml = pugixmlRuns.best;
    const Measured& libxml2 = libxml2Runs.best;
    const double write = writeRuns.best.seconds;
    const double libxmlWrite = libxmlWriteRuns.best.seconds;
    state.counters["MB_per_s"] = static_cast<double>(d.text.size()) / ours.seconds / 1e6;
    state.counters["read_vs_pugixml"] = ours.seconds / pugixml.seconds;
    state.counters["read_vs_libxml2"] = ours.seconds / libxml2.seconds;
    state.counters["binary_vs_text"] = binary.seconds / ours.seconds;
    state.counters["peak_over_input"] = ours.peakOverInput;
    state.counters["peak_over_input_pugixml"] = pugixml.peakOverInput;
    state.counters["peak_over_input_libxml2"] = libxml2.peakOverInput;
    state.counters["free_vs_parse"] = ours.freeSeconds / ours.seconds;
    state.counters["write_vs_libxml2"] = write / libxmlWrite;
  }
  state.counters["text_MB"] = static_cast<double>(d.text.size()) / 1e6;
  state.SetLabel(ShapeName(shape));
}
BENCHMARK(BM_Compare)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- Fresh heap: every parse in a process of its own. ---

std::string FilePath(Shape shape, bool binary) {
  return std::string("/tmp/xml_compare_") + ShapeName(shape) + (binary ? ".bxml" : ".xml");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Child: one parse of a file, printing seconds and peak over input.
int RunOne(const char* readerName, const char* path) {
  const std::string bytes = ReadFile(path);
  const auto* it = std::find_if(std::begin(kReaderNames), std::end(kReaderNames),
                                [&](const char* n) { return std::strcmp(n, readerName) == 0; });
  const Measured m = ParseOnce(static_cast<Reader>(it - std::begin(kReaderNames)), bytes);
  std::printf("%.9f %.4f\n", m.seconds, m.peakOverInput);
  return 0;
}

Measured RunChild(const char* self, Reader reader, const std::string& path) {
  const std::string command = std::string(self) + " --one " + kReaderNames[static_cast<int>(reader)] + " " + path;
  Measured m;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr || std::fscanf(pipe, "%lf %lf", &m.seconds, &m.peakOverInput) != 2) std::abort();
  pclose(pipe);
  return m;
}

int RunFresh(const char* self, int runs) {
  std::printf("%-10s %16s %16s %15s %10s %10s %10s\n", "document", "read/pugixml", "read/libxml2",
              "binary/text", "peak", "peak_pugi", "peak_libxml");
  for (Shape shape : kShapes) {
    {
      const Documents& d = DocumentsOf(shape);
      std::ofstream(FilePath(shape, false), std::ios::binary) << d.text;
      std::ofstream(FilePath(shape, true), std::ios::binary) << d.binary;
    }
    Fastest ours, binary, pugixml, libxml2;
    for (int run = 0; run < runs; ++run) {
      ours.Add(RunChild(self, Reader::kOurs, FilePath(shape, false)));
      binary.Add(RunChild(self, Reader::kOursBinary, FilePath(shape, true)));
      pugixml.Add(RunChild(self, Reader::kPugixml, FilePath(shape, false)));
      libxml2.Add(RunChild(self, Reader::kLibxml2, FilePath(shape, false)));
    }
    std::printf("%-10s %16.2f %16.2f %15.2f %10.2f %10.2f %10.2f\n", ShapeName(shape),
                ours.best.seconds / pugixml.best.seconds, ours.best.seconds / libxml2.best.seconds,
                binary.best.seconds / ours.best.seconds, ours.best.peakOverInput, pugixml.best.peakOverInput,
                libxml2.best.peakOverInput);
    std::remove(FilePath(shape, false).c_str());
    std::remove(FilePath(shape, true).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  HeapMeter::MeterLibraries();
  if (argc == 4 && std::strcmp(argv[1], "--one") == 0) return RunOne(argv[2], argv[3]);
  if (argc >= 2 && std::strcmp(argv[1], "--fresh") == 0) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    return RunFresh(self, argc >= 4 && std::strcmp(argv[2], "--runs") == 0 ? std::atoi(argv[3]) : 5);
  }
  // Freed memory stays in the process: without this the C library hands the top of
  // the heap back after each tree is freed, and every warm parse would pay for fresh
  // pages as a fresh one does.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
