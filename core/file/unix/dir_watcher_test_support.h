// Test helpers for the directory watcher: listeners that report to a probe the test
// owns (notifications, destructions, an action inside Notify), and a stat hook that
// counts the watcher's looks at each path, fails them on request, or changes a
// directory just before its first look.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/file/unix/posix_calls_testing.h"
#include "core/include/file/dir.h"

namespace dir_watcher_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each directory is looked at about once a second; the margin covers a slow
// (sanitizer) build and a busy machine.
inline constexpr milliseconds kRound{1000};
inline constexpr milliseconds kMargin{1500};
inline constexpr milliseconds kReportedWithin = kRound + kMargin;

// Polls condition every 5 ms until it holds or within has passed.
inline bool WaitUntil(const std::function<bool()>& condition, milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// What the listeners of one watch report. Outlives them: declare it before the
// directories that hold them.
class Probe {
 public:
  // Runs inside every Notify, on the watcher thread, before it is counted.
  std::function<void(i_dir*)> onNotify;

  // A new listener reporting here, with no references yet.
  dir_listener* NewListener() { return new Listener(*this); }

  int Notified() {
    std::lock_guard lock(mutex_);
    return notified_;
  }
  int Destroyed() {
    std::lock_guard lock(mutex_);
    return destroyed_;
  }
  // True when a listener has been destroyed within the time, and only one.
  bool DestroyedOnce(milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return destroyed_ != 0; }) && destroyed_ == 1;
  }
  // True when the count of notifications reaches n within the time.
  bool WaitNotified(int n, milliseconds within) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return notified_ >= n; });
  }

 private:
  class Listener : public dir_listener {
   public:
    explicit Listener(Probe& probe) : probe_(probe) {}
    ~Listener() override { probe_.Count(probe_.destroyed_); }
    void Notify(i_dir* directory) override {
      if (probe_.onNotify) probe_.onNotify(directory);
      probe_.Count(probe_.notified_);
    }

   private:
    Probe& probe_;
  };

  // Notifies under the lock: a waiter may destroy the probe as soon as it wakes.
  void Count(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int notified_ = 0;
  int destroyed_ = 0;
};

// The stat entry of the file layer's call table, watched. Install() in SetUp,
// posix_calls::RestoreAll() in TearDown.
class StatLog {
 public:
  static void Install() {
    {
      Log& log = State();
      std::lock_guard lock(log.mutex);
      log.counts.clear();
      log.failing.clear();
      log.beforeFirst.clear();
    }
    posix_calls::Writable().stat.Set(&Hooked);
  }
  // The looks at path that have begun.
  static int Count(const std::string& path) {
    std::lock_guard lock(State().mutex);
    return State().counts[path];
  }
  static bool WaitCount(const std::string& path, int n, milliseconds within) {
    return WaitUntil([&] { return Count(path) >= n; }, within);
  }
  // Looks at path fail with EACCES from now on.
  static void FailFor(const std::string& path) {
    std::lock_guard lock(State().mutex);
    State().failing.insert(path);
  }
  // action runs once, at the beginning of the first look at path.
  static void BeforeFirst(const std::string& path, std::function<void()> action) {
    std::lock_guard lock(State().mutex);
    State().beforeFirst[path] = std::move(action);
  }

 private:
  struct Log {
    std::mutex mutex;
    std::map<std::string, int> counts;
    std::set<std::string> failing;
    std::map<std::string, std::function<void()>> beforeFirst;
  };
  static Log& State() {
    static Log* const log = new Log;  // the watcher may look while the process ends
    return *log;
  }
  static int Hooked(const char* path, struct stat* status) {
    std::function<void()> action;
    bool fail;
    {
      std::lock_guard lock(State().mutex);
      ++State().counts[path];
      fail = State().failing.count(path) != 0;
      auto first = State().beforeFirst.find(path);
      if (first != State().beforeFirst.end()) {
        action = std::move(first->second);
        State().beforeFirst.erase(first);
      }
    }
    if (action) action();
    if (fail) {
      errno = EACCES;
      return -1;
    }
    return posix_calls::Writable().stat.Real()(path, status);
  }
};

// Sets the directory's modification time far back, so that any change of it, however
// soon after its creation, gives a different time even on a coarse clock.
inline bool AgeDirectory(const std::string& path) {
  const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace dir_watcher_test
