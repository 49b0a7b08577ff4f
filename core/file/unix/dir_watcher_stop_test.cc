// The watcher thread's life: started by the first watch, stopped as at unload (with a
// Notify running, one that never returns, from inside Notify, and at process exit),
// and no watch after the stop. Each case runs in a child forked from this
// single-threaded test process, since a stopped watcher never starts again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/file/unix/dir_watcher.h"
#include "core/file/unix/dir_watcher_test_support.h"
#include "core/file/unix/posix_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/descriptor_count.h"
#include "tests/support/expect_file_error.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace dir_watcher_test;
using Testing::RunInChild;

// A joined thread may still be listed for a moment while the kernel finishes its exit.
bool ThreadsBecome(int count) {
  return WaitUntil([&] { return ThreadCount() == count; }, milliseconds(1000));
}

// A watched directory of its own.
class Watched {
 public:
  explicit Watched(Probe& probe) : dir_(root_.path()) {
    StatLog::Install();
    AgeDirectory(root_.path());
    dir_.EnableNotification(probe.NewListener());
  }
  // An entry created after the first look, to be reported.
  bool Change() {
    if (!StatLog::WaitCount(root_.path(), 1, kReportedWithin)) return false;
    Testing::WriteFile(root_ / "new", "x");
    return true;
  }

 private:
  Testing::TempDir root_{"dir_watcher_stop"};
  posix_dir dir_;
};

std::string Elapsed(Clock::time_point since) {
  return std::to_string(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count()) + " ms";
}

TEST(DirWatcherStop, StartsWithTheFirstWatchAndJoinsAtTheStop) {
  EXPECT_EQ(RunInChild([]() -> std::string {
              Probe probe;
              Testing::TempDir root("dir_watcher_stop");
              posix_dir dir(root.path());
              const int before = ThreadCount();
              dir.EnableNotification(nullptr);
              dir.RearmNotification();
              if (ThreadCount() != before) return "started without a watch";
              dir.EnableNotification(probe.NewListener());
              const int started = ThreadCount();
              if (started <= before) return "no watcher thread after the first watch";
              posix_dir other(root.path());
              other.EnableNotification(probe.NewListener());
              if (ThreadCount() != started) return "a second thread";

              dir_watcher::Stop(dir_watcher::kUnloadWaitMilliseconds);
              if (!ThreadsBecome(started - 1)) return "the thread did not end";
              dir_watcher::Stop(dir_watcher::kUnloadWaitMilliseconds);  // twice is harmless

              // After the stop a new watch fails and leaves its listener alone.
              posix_dir late(root.path());
              Probe lateProbe;
              dir_listener* listener = lateProbe.NewListener();
              late.EnableNotification(listener);
              if (!HasFileError(late.GetError(), {0x40007, "Error occurred while opening the file.",
                                                  "core/file/unix/posixsp", "EnableNotification", 1226}))
                return "after the stop: " + Common::ToUtf8(late.GetError().Text());
              if (ThreadCount() != started - 1) return "restarted after the stop";
              listener->AddRef();
              listener->Release();
              if (lateProbe.Destroyed() != 1) return "the refused listener was taken";
              // Existing watches still end cleanly.
              dir.EnableNotification(nullptr);
              other.EnableNotification(nullptr);
              return probe.Destroyed() == 2 ? "" : "listeners not released after the stop";
            }),
            "");
}

TEST(DirWatcherStop, WaitsForARunningNotify) {
  EXPECT_EQ(RunInChild([]() -> std::string {
              Probe probe;
              std::atomic<int> stage{0};  // 1: inside Notify, 2: Notify returns
              probe.onNotify = [&](i_dir*) {
                stage = 1;
                std::this_thread::sleep_for(milliseconds(300));
                stage = 2;
              };
              Watched watched(probe);
              const int started = ThreadCount();
              if (!watched.Change()) return "no first look";
              if (!WaitUntil([&] { return stage == 1; }, kReportedWithin)) return "not reported";
              dir_watcher::Stop(dir_watcher::kUnloadWaitMilliseconds);
              if (stage != 2) return "the stop returned while Notify ran";
              return ThreadsBecome(started - 1) ? "" : "the thread did not end";
            }),
            "");
}

// A listener that never returns holds up the stop for the given wait only; its thread
// is left to run on, detached.
TEST(DirWatcherStop, GivesUpOnANotifyThatNeverReturns) {
  EXPECT_EQ(RunInChild([]() -> std::string {
              Probe probe;
              std::atomic<bool> inside{false};
              probe.onNotify = [&](i_dir*) {
                inside = true;
                for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
              };
              Watched watched(probe);
              if (!watched.Change()) return "no first look";
              if (!WaitUntil([&] { return inside.load(); }, kReportedWithin)) return "not reported";
              const auto start = Clock::now();
              dir_watcher::Stop(200);
              const auto took = Clock::now() - start;
              if (took < milliseconds(200) || took > milliseconds(1500)) return "stop took " + Elapsed(start);
              _exit(0);  // the stuck thread still refers to this frame's probe
            }),
            "");
}

// A listener that ends the process runs the unload handler on the watcher thread.
TEST(DirWatcherStop, StopFromInsideNotifyDoesNotWaitForItself) {
  EXPECT_EQ(RunInChild([]() -> std::string {
              Probe probe;
              std::atomic<long> stopMs{-1};
              probe.onNotify = [&](i_dir*) {
                const auto start = Clock::now();
                dir_watcher::Stop(dir_watcher::kUnloadWaitMilliseconds);
                stopMs = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
              };
              Watched watched(probe);
              const int started = ThreadCount();
              if (!watched.Change()) return "no first look";
              if (!WaitUntil([&] { return stopMs >= 0; }, kReportedWithin)) return "not reported";
              if (stopMs > 500) return "the stop waited " + std::to_string(stopMs) + " ms for its own thread";
              if (!ThreadsBecome(started - 1))
                return "the thread did not end after its Notify";
              return "";
            }),
            "");
}

// The unload handler at process exit: a listener that never returns delays the exit by
// the unload wait, never for good.
TEST(DirWatcherStop, ProcessExitsWithANotifyThatNeverReturns) {
  const auto start = Clock::now();
  EXPECT_EQ(RunInChild([]() -> std::string {
              // Never destroyed: the stuck thread still uses them while the process ends.
              static auto* const probe = new Probe;
              static auto* const inside = new std::atomic<bool>(false);
              probe->onNotify = [](i_dir*) {
                *inside = true;
                for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
              };
              static auto* const watched = new Watched(*probe);
              if (!watched->Change()) return "no first look";
              if (!WaitUntil([&] { return inside->load(); }, kReportedWithin)) return "not reported";
              std::exit(0);
            }),
            "");
  EXPECT_LT(Clock::now() - start, dir_watcher_test::kReportedWithin + milliseconds(dir_watcher::kUnloadWaitMilliseconds) + kMargin)
      << Elapsed(start);
}

}  // namespace
