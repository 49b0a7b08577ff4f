// Restoring from chunk streams against the system's own tools on the same file system,
// both measured in each iteration: one 256 MiB file from a framed stream file (as "brisko
// restore" reads it) against "cp" of the same file, and 10,000 small files against
// "tar -x" of an archive of the same files. Each is run with raw-data chunks (which the
// restore flushes to disk when the chunk ends) and with Win32 data streams (no flush).
// The "ratio" counter is restore / baseline. Neither tool makes its files durable, so
// for raw-data chunks "ratio_durable" compares against the tool followed by an fsync of
// each file it wrote, as "sync FILE" does: the cost of the flush apart from our own.
// BRISKO_BENCH_DIR picks the file system (default /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "core/file/chunk_encoding.h"
#include "core/file/chunk_framing.h"
#include "core/file/unix/posix_dir.h"
#include "tests/support/memory_chunks.h"

namespace {

namespace R = RestoreHelpers;
namespace fs = std::filesystem;
using BenchTiming::AgainstBaseline;
using BenchTiming::AgainstDurableBaseline;

constexpr uint64_t kLargeSize = 256ull << 20;
constexpr int kSmallFiles = 10000;
constexpr size_t kSmallSize = 1000;
constexpr int64_t kTimeMs = 1600000000123;

// A fresh directory under BRISKO_BENCH_DIR (or /tmp), removed with its contents.
class WorkDir {
 public:
  WorkDir() {
    const char* base = std::getenv("BRISKO_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/restore_bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~WorkDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::abort();
}

// Brings a file the baseline wrote to the disk.
void MakeDurable(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || fsync(fd) != 0) std::abort();
  close(fd);
}

// Empties the directory (and makes it exist) outside the timed part.
void Fresh(const std::string& dir) {
  fs::remove_all(dir);
  fs::create_directory(dir);
}

void Restore(posix_dir& dir, const char16_t* name, R::chunk_source& source) {
  dir_ioctl::restore_file request;
  request.arguments.source = &source;
  request.name = name;
  dir.IOCTL(request.header);
  if (dir.ErrorPending()) std::abort();
}

void BM_RestoreLargeFile(benchmark::State& state, uint8_t chunkType) {
  WorkDir work;
  const std::string source = work / "source";
  const std::string stream = work / "stream";
  {
    const std::vector<char> block(1 << 20, 'x');
    const int src = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = open(stream.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    R::FramedChunkWriter writer(out);
    const std::string winntHeader = R::EncodeWinntStreamHeader(1, kLargeSize);
    const bool winnt = chunkType == R::chunk_type::kWinntStreams;
    writer.WriteHeader("restored");
    writer.BeginChunk(chunkType, kLargeSize + (winnt ? winntHeader.size() : 0));
    if (winnt) writer.WriteBytes(winntHeader.data(), winntHeader.size());
    for (uint64_t done = 0; done < kLargeSize; done += block.size()) {
      if (write(src, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
      writer.WriteBytes(block.data(), block.size());
    }
    if (writer.Errno() != 0) std::abort();
    // On the disk before the first iteration, whose flush would otherwise write them too.
    if (fsync(src) != 0 || fsync(out) != 0) std::abort();
    close(src);
    close(out);
  }
  const std::string copies = work / "copies";
  const std::string copied = copies + "/copied";
  const std::string restores = work / "restores";
  const auto setup = [&] {
    Fresh(copies);
    Fresh(restores);
  };
  const auto copy = [&] { Run("cp '" + source + "' '" + copied + "'"); };
  const auto restore = [&] {
    const int fd = open(stream.c_str(), O_RDONLY);
    R::FramedChunkReader reader(fd);
    std::string name;
    if (!reader.ReadHeader(name)) std::abort();
    posix_dir dir(restores);
    Restore(dir, u"restored", reader);
    close(fd);
  };
  if (chunkType == R::chunk_type::kRawData)
    AgainstDurableBaseline(state, setup, copy, [&] { MakeDurable(copied); }, restore);
  else
    AgainstBaseline(state, setup, copy, restore);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}

void BM_RestoreSmallFiles(benchmark::State& state, uint8_t chunkType) {
  WorkDir work;
  const std::string tree = work / "tree";
  fs::create_directory(tree);
  std::vector<std::u16string> names;
  const std::string content(kSmallSize, 's');
  for (int i = 0; i < kSmallFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    names.push_back(std::u16string(name.begin(), name.end()));
    const int fd = open((tree + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) std::abort();
    close(fd);
  }
  const std::string archive = work / "files.tar";
  Run("tar -cf '" + archive + "' -C '" + tree + "' .");
  const std::string data = chunkType == R::chunk_type::kWinntStreams
                               ? R::EncodeWinntStreamHeader(1, content.size()) + content
                               : content;
  const std::string attributes = R::EncodePosixAttributes(entry_type::kRegular, 0, 0, 0644);
  const std::string times = R::EncodeTimes(kTimeMs, kTimeMs);
  const std::string extracted = work / "extracted";
  const std::string restores = work / "restores";
  Testing::MemoryChunks stream{
      {R::chunk_type::kPosixAttributes, attributes}, {chunkType, data}, {R::chunk_type::kTimes, times}};
  const auto setup = [&] {
    Fresh(extracted);
    Fresh(restores);
  };
  const auto extract = [&] { Run("tar -xf '" + archive + "' -C '" + extracted + "'"); };
  const auto restore = [&] {
    posix_dir dir(restores);
    for (int i = 0; i < kSmallFiles; ++i) {
      stream.Rewind();
      Restore(dir, names[i].c_str(), stream);
    }
  };
  std::vector<std::string> extractedPaths;
  for (int i = 0; i < kSmallFiles; ++i) extractedPaths.push_back(extracted + "/f" + std::to_string(i));
  const auto makeExtractedDurable = [&] {
    for (const std::string& path : extractedPaths) MakeDurable(path);
  };
  if (chunkType == R::chunk_type::kRawData)
    AgainstDurableBaseline(state, setup, extract, makeExtractedDurable, restore);
  else
    AgainstBaseline(state, setup, extract, restore);
}

BENCHMARK_CAPTURE(BM_RestoreLargeFile, raw_data, R::chunk_type::kRawData)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestoreLargeFile, winnt_stream, R::chunk_type::kWinntStreams)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RestoreSmallFiles, raw_data, R::chunk_type::kRawData)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_RestoreSmallFiles, winnt_stream, R::chunk_type::kWinntStreams)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
