// Listing a directory of 10,000 and 100,000 files with posix_dir's iterator (name,
// type and size of every entry) against a plain readdir + fstatat loop over the same
// directory in the same iteration. Counters: "ratio" is iterator / baseline; the
// final line gives how the iterator's time grows from 10,000 to 100,000 entries.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "core/file/unix/posix_dir.h"
#include "tests/support/temp_dir.h"

namespace {

using BenchTiming::Seconds;

// A directory of count small files under /tmp, made once per run and removed at exit.
class FileTree {
 public:
  explicit FileTree(int count) {
    char name[32];
    for (int i = 0; i < count; ++i) {
      snprintf(name, sizeof name, "/file_%07d.dat", i);
      const int fd = open((dir_.path() + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, name, i % 64) < 0) std::abort();
      close(fd);
    }
  }
  const std::string& Path() const { return dir_.path(); }

 private:
  Testing::TempDir dir_{"dir_bench"};
};

const FileTree& TreeOf(int count) {
  static std::map<int, std::unique_ptr<FileTree>> trees;
  auto& tree = trees[count];
  if (!tree) tree = std::make_unique<FileTree>(count);
  return *tree;
}

uint64_t ListPlain(const std::string& path) {
  DIR* stream = opendir(path.c_str());
  const int fd = dirfd(stream);
  uint64_t total = 0;
  while (dirent* entry = readdir(stream)) {
    if (entry->d_name[0] == '.' &&
        (entry->d_name[1] == '\0' || (entry->d_name[1] == '.' && entry->d_name[2] == '\0')))
      continue;
    struct stat s {};
    if (fstatat(fd, entry->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) std::abort();
    total += static_cast<uint64_t>(s.st_size) + S_ISREG(s.st_mode) + entry->d_name[5];
  }
  closedir(stream);
  return total;
}

uint64_t ListWithIterator(posix_dir& dir) {
  std::unique_ptr<i_dir::iterator> it(dir.GetIterator());
  uint64_t total = 0;
  for (; !it->ErrorPending(); it->Next()) {
    // The type first: it comes from readdir, only the size needs the entry read.
    const bool regular = it->GetType() == entry_type::kRegular;
    total += it->GetSize() + regular + it->GetName()[5];
  }
  if (it->GetError().Code() != 0x40002) std::abort();
  return total;
}

std::map<int, double> gIteratorSeconds;  // per listing, by entry count

void BM_ListDirectory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const FileTree& tree = TreeOf(count);
  posix_dir dir(tree.Path());
  ListPlain(tree.Path());  // warm the caches for both
  double subject = 0, baseline = 0;
  for (auto _ : state) {
    uint64_t expected = 0, got = 0;
    baseline += Seconds([&] { expected = ListPlain(tree.Path()); });
    const double s = Seconds([&] { got = ListWithIterator(dir); });
    if (got != expected) std::abort();
    subject += s;
    state.SetIterationTime(s);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ratio"] = subject / baseline;
  state.counters["baseline_ms"] = 1000 * baseline / iterations;
  gIteratorSeconds[count] = subject / iterations;
}

BENCHMARK(BM_ListDirectory)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (gIteratorSeconds.count(10000) && gIteratorSeconds.count(100000))
    printf("scaling 10,000 -> 100,000 entries: %.2fx the time (linear: 10)\n",
           gIteratorSeconds[100000] / gIteratorSeconds[10000]);
  benchmark::Shutdown();
  return 0;
}
