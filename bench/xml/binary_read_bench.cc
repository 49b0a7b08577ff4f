// The binary reader's own speed on the three shaped documents: MB of binary input read
// per second, beside our text read of the same tree, on a warm heap (repeated parses in
// a process that keeps the memory it frees), fastest of rounds that alternate the two.
// `--save DIR` writes the documents (DIR/<shape>.xml, DIR/<shape>.bxml) instead, for
// one-parse processes on a fresh heap (xml_compare_bench --one ours_binary FILE), and
// `--profile SHAPE` only reads that shape's binary form, many times, for a profiler.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/bench_timing.h"
#include "bench/xml/bench_documents.h"
#include "core/xml/xml_writer.h"

namespace {

using namespace XmlBench;

// The fastest of runs parses of bytes.
double FastestParse(const std::string& bytes, int runs) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    std::unique_ptr<Common::XmlElement> tree;
    best = std::min(best, BenchTiming::Seconds([&] { tree = OurParse(bytes); }));
    if (!tree) std::abort();
  }
  return best;
}

int Save(const char* directory) {
  for (Shape shape : kShapes) {
    const auto tree = ShapedTree(shape);
    const std::string base = std::string(directory) + "/" + ShapeName(shape);
    std::ofstream(base + ".xml", std::ios::binary) << SavedText(shape, *tree);
    std::ofstream(base + ".bxml", std::ios::binary) << Saved(*tree, Common::kXmlSaveBinary);
  }
  return 0;
}

int Profile(const char* name) {
  for (Shape shape : kShapes) {
    if (std::strcmp(ShapeName(shape), name) != 0) continue;
    const std::string binary = Saved(*ShapedTree(shape), Common::kXmlSaveBinary);
    std::printf("%s %.0f MB/s\n", name, static_cast<double>(binary.size()) / FastestParse(binary, 40) / 1e6);
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--save") == 0) return Save(argv[2]);
  // Freed memory stays in the process, so that no warm parse pays for fresh pages.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  if (argc == 3 && std::strcmp(argv[1], "--profile") == 0) return Profile(argv[2]);
  std::printf("%-10s %12s %12s %12s %12s\n", "document", "binary_MB", "binary_MB/s", "text_MB/s", "binary/text");
  for (Shape shape : kShapes) {
    const auto tree = ShapedTree(shape);
    const std::string text = SavedText(shape, *tree);
    const std::string binary = Saved(*tree, Common::kXmlSaveBinary);
    FastestParse(text, 1);
    FastestParse(binary, 1);
    double textSeconds = 1e300, binarySeconds = 1e300;
    for (int round = 0; round < 5; ++round) {
      textSeconds = std::min(textSeconds, FastestParse(text, 3));
      binarySeconds = std::min(binarySeconds, FastestParse(binary, 3));
    }
    std::printf("%-10s %12.2f %12.0f %12.0f %12.3f\n", ShapeName(shape), static_cast<double>(binary.size()) / 1e6,
                static_cast<double>(binary.size()) / binarySeconds / 1e6,
                static_cast<double>(text.size()) / textSeconds / 1e6, binarySeconds / textSeconds);
  }
  return 0;
}
