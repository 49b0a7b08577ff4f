// The directory watcher's cost and speed. BM_IdleWatch: the CPU time of the whole
// process (getrusage) per second of wall time while 1,000 idle directories are
// watched, against the same process idle with nothing watched. BM_NotificationDelay:
// the time from a change of one of N watched directories to its Notify, against the
// watcher's round (each queued directory looked at once: max(1000, 100 N) ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/file/unix/posix_dir.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Tells when its directory changed; the time of its last Notify.
class TimedListener : public dir_listener {
 public:
  void Notify(i_dir*) override {
    {
      std::lock_guard lock(mutex_);
      last_ = Clock::now();
      ++count_;
    }
    changed_.notify_all();
  }
  // The time of notification n (1 = the first), waiting for it.
  Clock::time_point WaitFor(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= n; });
    return last_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point last_;
  int count_ = 0;
};

class NullListener : public dir_listener {
 public:
  void Notify(i_dir*) override {}
};

// count watched directories under /tmp; the first one's listener is the timed one.
class WatchedTree {
 public:
  WatchedTree(int count, dir_listener* first) {
    for (int i = 0; i < count; ++i) {
      const std::string path = root_ / std::to_string(i);
      if (mkdir(path.c_str(), 0755) != 0) std::abort();
      dirs_.push_back(std::make_unique<posix_dir>(path));
      dirs_.back()->EnableNotification(i == 0 && first != nullptr ? first : new NullListener);
      if (dirs_.back()->ErrorPending()) std::abort();
    }
  }
  posix_dir& First() { return *dirs_.front(); }
  std::string FirstPath() const { return root_ / "0"; }

 private:
  Testing::TempDir root_{"dir_watcher_bench"};
  std::vector<std::unique_ptr<posix_dir>> dirs_;
};

// A change of the directory: a new empty entry.
void CreateEntry(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  close(fd);
}

double ProcessCpuSeconds() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds of the process per wall second, over the given wall time of sleeping.
double CpuPerSecond(std::chrono::milliseconds wall) {
  const double before = ProcessCpuSeconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(wall);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return (ProcessCpuSeconds() - before) / elapsed;
}

void BM_IdleWatch(benchmark::State& state) {
  constexpr std::chrono::milliseconds kWall{3000};
  const double idle = CpuPerSecond(kWall);
  WatchedTree tree(static_cast<int>(state.range(0)), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the set-up's own work settles
  double watching = 0;
  for (auto _ : state) {
    watching = CpuPerSecond(kWall);
    state.SetIterationTime(std::chrono::duration<double>(kWall).count());
  }
  state.counters["cpu_us_per_s"] = watching * 1e6;
  state.counters["idle_cpu_us_per_s"] = idle * 1e6;
  state.counters["core_percent"] = watching * 100;
}

BENCHMARK(BM_IdleWatch)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NotificationDelay(benchmark::State& state) {
  const int watched = static_cast<int>(state.range(0));
  const double roundMs = std::max(1000.0, 100.0 * watched);
  auto* listener = new TimedListener;
  listener->AddRef();  // ours, beyond the directory's
  WatchedTree tree(watched, listener);
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(roundMs) + 200));  // first looks
  double totalMs = 0, worstMs = 0;
  int n = 0;
  for (auto _ : state) {
    CreateEntry(tree.FirstPath() + "/f" + std::to_string(n));
    const auto changed = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(listener->WaitFor(++n) - changed).count();
    state.SetIterationTime(ms / 1000);
    totalMs += ms;
    worstMs = std::max(worstMs, ms);
    tree.First().RearmNotification();
  }
  state.counters["delay_ms"] = totalMs / n;
  state.counters["worst_ms"] = worstMs;
  state.counters["round_ms"] = roundMs;
  state.counters["delay_per_round"] = totalMs / n / roundMs;
  listener->Release();
}

BENCHMARK(BM_NotificationDelay)->Arg(1)->Arg(20)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
