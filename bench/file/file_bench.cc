// Throughput of the file layer against plain baselines measured in the same iteration:
// posix_file against raw read/write on one 256 MiB file in 1 MiB requests, and
// MemoryFile against a std::vector<char>. The "ratio" counter is subject / baseline.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "core/file/memfile.h"
#include "core/file/unix/posix_file.h"
#include "tests/support/temp_dir.h"

namespace {

// Must stay a whole multiple of kRequest: the loops below step by kRequest and check only done <
// kTotal, so 256 MiB in 1 MiB steps gives exactly 256 full pieces.
constexpr uint64_t kTotal = 256ull << 20;
constexpr uint64_t kRequest = 1ull << 20;

using BenchTiming::Seconds;

// A temporary 256 MiB file, removed with its directory at the end.
class TempFile {
 public:
  TempFile() {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(kRequest, 'x');
    for (uint64_t done = 0; done < kTotal; done += kRequest)
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    close(fd);
  }
  const char* Path() const { return path_.c_str(); }

 private:
  // Declared before path_, whose initializer uses it; members are built in declaration order.
  Testing::TempDir dir_{"file_bench"};
  const std::string path_ = dir_ / "data";
};

// BenchTiming::AgainstBaseline with nothing to set up, counting kTotal bytes an iteration.
template <typename Baseline, typename Subject>
void AgainstBaseline(benchmark::State& state, Baseline&& baseline, Subject&& subject) {
  // The empty lambda fills the setup slot, so whatever a benchmark prepares inside its own
  // lambdas, seeks included, is timed.
  BenchTiming::AgainstBaseline(state, [] {}, baseline, subject);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// kTotal bytes in kRequest pieces from offset 0; every piece must be whole.
template <typename Transfer>
void InRequests(Transfer&& transfer) {
  // A raw call that fails returns -1, which the callers' cast turns into a huge unsigned value, so
  // errors abort here just as short transfers and end of file do.
  for (uint64_t done = 0; done < kTotal; done += kRequest)
    if (transfer() != kRequest) std::abort();
}

void BM_PosixFileRead(benchmark::State& state) {
  TempFile temp;
  std::vector<char> buffer(kRequest);
  Common::Error error;
  std::unique_ptr<posix_file> file(posix_file::Open(temp.Path(), O_RDONLY, false, 0, error));
  const int raw = open(temp.Path(), O_RDONLY);
  AgainstBaseline(
      state,
      [&] {
        // Both descriptors keep their own offset across iterations. Without this seek the second
        // iteration would start at end of file, read 0 bytes and abort.
        lseek(raw, 0, SEEK_SET);
        InRequests([&] { return static_cast<uint64_t>(read(raw, buffer.data(), kRequest)); });
      },
      [&] {
        file->SeekSet(0);
        InRequests([&] { return file->Read(buffer.data(), kRequest); });
      });
  close(raw);
}

void BM_PosixFileWrite(benchmark::State& state) {
  TempFile temp;
  const std::vector<char> buffer(kRequest, 'y');
  Common::Error error;
  std::unique_ptr<posix_file> file(posix_file::Open(temp.Path(), O_WRONLY, true, 0, error));
  const int raw = open(temp.Path(), O_WRONLY);
  AgainstBaseline(
      state,
      [&] {
        // Going back to 0 overwrites the existing 256 MiB; otherwise each iteration would append
        // as much again and the file would keep growing.
        lseek(raw, 0, SEEK_SET);
        InRequests([&] { return static_cast<uint64_t>(write(raw, buffer.data(), kRequest)); });
      },
      [&] {
        file->SeekSet(0);
        InRequests([&] { return file->Write(buffer.data(), kRequest); });
      });
  close(raw);
}

void BM_MemoryFileWriteThenRead(benchmark::State& state) {
  const std::vector<char> block(kRequest, 'z');
  std::vector<char> out(kRequest);
  AgainstBaseline(
      state,
      [&] {
        // Starts empty and without a reserve in each iteration, so the timed part includes
        // regrowth and freeing, to match a MemoryFile that is also created and destroyed inside
        // its lambda.
        std::vector<char> content;
        for (uint64_t done = 0; done < kTotal; done += kRequest)
          content.insert(content.end(), block.begin(), block.end());
        for (uint64_t done = 0; done < kTotal; done += kRequest)
          std::memcpy(out.data(), content.data() + done, kRequest);
        benchmark::DoNotOptimize(content.data());
      },
      [&] {
        std::unique_ptr<Common::MemoryFile> file(Common::MemoryFile::Create());
        InRequests([&] { return file->Write(block.data(), kRequest); });
        file->Rewind();
        InRequests([&] { return file->Read(out.data(), kRequest); });
        benchmark::DoNotOptimize(file->GetData());
      });
  // Nothing reads the copied bytes, so this keeps the compiler from dropping the copies into out.
  benchmark::DoNotOptimize(out.data());
}

// Manual time is needed because the baseline runs inside the same iteration: only the subject's
// seconds, passed to SetIterationTime, count towards the reported time and the 2 second minimum.
BENCHMARK(BM_PosixFileRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PosixFileWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_MemoryFileWriteThenRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
