// Change notification of posix_dir on real directories: what the directory's
// modification time reflects and what it does not, the first look, one-shot
// notification and re-arming, the pacing of the watcher, the listener's references,
// what a listener may do inside Notify, and a directory destroyed while its
// notification runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/utf.h"
#include "core/file/unix/dir_watcher_test_support.h"
#include "core/file/unix/dir_watcher_testing.h"
#include "core/file/unix/posix_dir.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace dir_watcher_test;
using Testing::WriteFile;
using Dir = std::unique_ptr<posix_dir>;

class DirWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { StatLog::Install(); }
  void TearDown() override { posix_calls::RestoreAll(); }

  // A new, aged directory root/name.
  std::string MakeDir(const std::string& name) {
    const std::string path = root_ / name;
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    return path;
  }
  // Watches path with a listener of probe.
  Dir Watch(const std::string& path, Probe& probe) {
    EXPECT_TRUE(AgeDirectory(path)) << path;
    Dir dir = std::make_unique<posix_dir>(path);
    dir->EnableNotification(probe.NewListener());
    EXPECT_FALSE(dir->ErrorPending()) << path;
    return dir;
  }

  Testing::TempDir root_{"dir_watcher"};
};

// A change of the entries moves the directory's modification time and is reported; a
// change inside an entry does not, and is not.
TEST_F(DirWatcherTest, ReportsWhatMovesTheDirectoryTime) {
  using Step = std::function<void(const std::string&)>;
  const Step none = [](const std::string&) {};
  struct Case {
    const char* what;
    Step prepare;  // before the watch
    Step change;   // after the first look
    bool reported;
  };
  const Case cases[] = {
      {"entry created", none, [](auto& d) { WriteFile(d + "/new", "x"); }, true},
      {"entry removed", [](auto& d) { WriteFile(d + "/old", "x"); },
       [](auto& d) { EXPECT_EQ(unlink((d + "/old").c_str()), 0); }, true},
      {"entry renamed", [](auto& d) { WriteFile(d + "/a", "x"); },
       [](auto& d) { EXPECT_EQ(rename((d + "/a").c_str(), (d + "/b").c_str()), 0); }, true},
      {"subdirectory created", none, [](auto& d) { EXPECT_EQ(mkdir((d + "/s").c_str(), 0755), 0); },
       true},
      {"directory removed", none, [](auto& d) { EXPECT_EQ(rmdir(d.c_str()), 0); }, true},
      {"directory removed and made again", none,
       [](auto& d) {
         EXPECT_EQ(rmdir(d.c_str()), 0);
         EXPECT_EQ(mkdir(d.c_str(), 0755), 0);
       },
       true},
      {"directory cannot be examined", none, [](auto& d) { StatLog::FailFor(d); }, true},
      {"file written to", [](auto& d) { WriteFile(d + "/f", "x"); },
       [](auto& d) { WriteFile(d + "/f", "longer content"); }, false},
      {"file permissions changed", [](auto& d) { WriteFile(d + "/f", "x"); },
       [](auto& d) { EXPECT_EQ(chmod((d + "/f").c_str(), 0600), 0); }, false},
      {"entry created before the first look",
       [](auto& d) { StatLog::BeforeFirst(d, [d] { WriteFile(d + "/early", "x"); }); }, none,
       false},
      {"nothing", none, none, false},
  };
  const size_t n = std::size(cases);
  std::vector<std::string> paths;
  std::vector<Probe> probes(n);
  std::vector<Dir> dirs;
  for (size_t i = 0; i < n; ++i) {
    paths.push_back(MakeDir("d" + std::to_string(i)));
    cases[i].prepare(paths[i]);
  }
  for (size_t i = 0; i < n; ++i) dirs.push_back(Watch(paths[i], probes[i]));
  for (size_t i = 0; i < n; ++i)
    ASSERT_TRUE(StatLog::WaitCount(paths[i], 1, kReportedWithin)) << cases[i].what << ": never looked at";

  std::vector<int> looksBefore(n);
  for (size_t i = 0; i < n; ++i) {
    cases[i].change(paths[i]);
    looksBefore[i] = StatLog::Count(paths[i]);
  }
  for (size_t i = 0; i < n; ++i)
    EXPECT_TRUE(!cases[i].reported || probes[i].WaitNotified(1, kReportedWithin))
        << cases[i].what << ": not reported in time";
  // Two looks that began after the change: the first of them has been fully handled.
  for (size_t i = 0; i < n; ++i)
    EXPECT_TRUE(cases[i].reported || StatLog::WaitCount(paths[i], looksBefore[i] + 2, 2 * kReportedWithin))
        << cases[i].what;
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(probes[i].Notified(), cases[i].reported ? 1 : 0) << cases[i].what;
    EXPECT_EQ(probes[i].Destroyed(), 0) << cases[i].what;
  }
  dirs.clear();
  for (size_t i = 0; i < n; ++i) EXPECT_TRUE(probes[i].DestroyedOnce(kReportedWithin)) << cases[i].what;
}

// One notification, then silence however the directory changes, until it is re-armed;
// what changed meanwhile is reported right after.
TEST_F(DirWatcherTest, RemovedDirectoryReportsOnceAndItsReturnOnlyAfterRearm) {
  Probe probe;
  const std::string path = MakeDir("d");
  Dir dir = Watch(path, probe);
  ASSERT_TRUE(StatLog::WaitCount(path, 1, kReportedWithin));

  ASSERT_EQ(rmdir(path.c_str()), 0);
  ASSERT_TRUE(probe.WaitNotified(1, kReportedWithin));
  const int looks = StatLog::Count(path);
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  WriteFile(path + "/f", "x");
  EXPECT_FALSE(probe.WaitNotified(2, kRound + milliseconds(300)));
  EXPECT_EQ(StatLog::Count(path), looks) << "a fired directory is not looked at";

  dir->RearmNotification();
  dir->RearmNotification();  // a queued record stays queued once
  EXPECT_TRUE(probe.WaitNotified(2, kReportedWithin));
  EXPECT_FALSE(probe.WaitNotified(3, milliseconds(300)));
}

// The wait between two looks: 1000 ms shared by the queued records, at least 100 ms.
std::atomic<uint32_t> g_lastWait{0};

TEST_F(DirWatcherTest, PacesLooksByTheNumberOfQueuedDirectories) {
  dir_watcher_testing::ObserveWaits([](uint32_t ms) { g_lastWait.store(ms); });
  const struct {
    int watched;
    uint32_t waitMs;
  } cases[] = {{20, 100}, {11, 100}, {10, 100}, {3, 333}, {2, 500}};
  for (const auto& c : cases) {
    std::vector<Probe> probes(c.watched);
    std::vector<Dir> dirs;
    for (int i = 0; i < c.watched; ++i)
      dirs.push_back(Watch(MakeDir(std::to_string(c.watched) + "_" + std::to_string(i)), probes[i]));
    // Every wait computed from now on sees all of them queued.
    g_lastWait.store(0);
    EXPECT_TRUE(WaitUntil([] { return g_lastWait.load() != 0; }, kReportedWithin)) << c.watched;
    EXPECT_EQ(g_lastWait.load(), c.waitMs) << c.watched << " watched";
  }
  dir_watcher_testing::ObserveWaits(nullptr);
}

TEST_F(DirWatcherTest, ListenerReferences) {
  Probe first;
  Probe second;
  posix_dir dir(MakeDir("d"));

  // Ending a watch that never began succeeds and clears a pending error.
  dir.SetError(Common::Error(0x40001, Common::SourceFile("x").At("y", 1)));
  dir.EnableNotification(nullptr);
  EXPECT_FALSE(dir.ErrorPending());
  dir.RearmNotification();

  dir_listener* listener = first.NewListener();
  dir.EnableNotification(listener);
  dir.EnableNotification(listener);  // the same listener again keeps it
  EXPECT_EQ(first.Destroyed(), 0);
  dir.EnableNotification(second.NewListener());
  EXPECT_EQ(first.Destroyed(), 1) << "a replaced listener is released";
  dir.EnableNotification(nullptr);
  EXPECT_EQ(second.Destroyed(), 1);
  dir.EnableNotification(nullptr);

  // A listener of two directories lives until both let go; a caller's own reference
  // keeps it beyond that.
  Probe shared;
  listener = shared.NewListener();
  listener->AddRef();
  {
    posix_dir other(MakeDir("e"));
    dir.EnableNotification(listener);
    other.EnableNotification(listener);
    dir.EnableNotification(nullptr);
  }
  EXPECT_EQ(shared.Destroyed(), 0);
  listener->Release();
  EXPECT_EQ(shared.Destroyed(), 1);
  EXPECT_EQ(first.Notified() + second.Notified() + shared.Notified(), 0);
}

// Inside Notify a listener holds a directory that shares the watch: it may re-arm it,
// hand it to another listener (which re-arms it too) or end its share of it; none of
// these ends the owner's watch.
TEST_F(DirWatcherTest, ListenerActsThroughTheDirectoryItReceives) {
  struct Case {
    const char* what;
    std::function<void(i_dir*, Probe& successor)> inside;
    int reportsOfSecondChange;  // to the first listener
    int successorReports;
  };
  const Case cases[] = {
      {"re-arms", [](i_dir* d, Probe&) { d->RearmNotification(); }, 1, 0},
      {"replaces its listener",
       [](i_dir* d, Probe& successor) { d->EnableNotification(successor.NewListener()); }, 0, 1},
      {"ends its share", [](i_dir* d, Probe&) { d->EnableNotification(nullptr); }, 0, 0},
      {"does nothing", [](i_dir*, Probe&) {}, 0, 0},
  };
  const size_t n = std::size(cases);
  std::vector<Probe> probes(n);
  std::vector<Probe> successors(n);
  std::vector<std::atomic<bool>> releasedInside(n);
  std::vector<std::string> paths;
  std::vector<Dir> dirs;
  for (size_t i = 0; i < n; ++i) {
    paths.push_back(MakeDir("d" + std::to_string(i)));
    probes[i].onNotify = [&, i](i_dir* d) {
      if (probes[i].Notified() != 0) return;
      cases[i].inside(d, successors[i]);
      releasedInside[i] = probes[i].Destroyed() != 0;
    };
    dirs.push_back(Watch(paths[i], probes[i]));
  }
  for (size_t i = 0; i < n; ++i) ASSERT_TRUE(StatLog::WaitCount(paths[i], 1, kReportedWithin));
  auto changeAll = [&](const char* name) {
    for (const std::string& path : paths) WriteFile(path + "/" + name, "x");
  };

  changeAll("one");
  for (size_t i = 0; i < n; ++i) ASSERT_TRUE(probes[i].WaitNotified(1, kReportedWithin)) << cases[i].what;
  changeAll("two");
  for (size_t i = 0; i < n; ++i) {
    if (cases[i].reportsOfSecondChange != 0) {
      EXPECT_TRUE(probes[i].WaitNotified(2, kReportedWithin)) << cases[i].what;
    }
    if (cases[i].successorReports != 0) {
      EXPECT_TRUE(successors[i].WaitNotified(1, kReportedWithin)) << cases[i].what;
    }
  }
  std::this_thread::sleep_for(milliseconds(300));
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(probes[i].Notified(), 1 + cases[i].reportsOfSecondChange) << cases[i].what;
    EXPECT_EQ(successors[i].Notified(), cases[i].successorReports) << cases[i].what;
    EXPECT_FALSE(releasedInside[i]) << cases[i].what << ": released while its Notify ran";
    EXPECT_EQ(probes[i].Destroyed(), cases[i].successorReports) << cases[i].what;
  }

  // The owner re-arms the watches that nobody re-armed: the second change is reported.
  for (size_t i = 0; i < n; ++i) {
    if (cases[i].reportsOfSecondChange + cases[i].successorReports != 0) continue;
    dirs[i]->RearmNotification();
    EXPECT_TRUE(probes[i].WaitNotified(2, kReportedWithin)) << cases[i].what;
  }
  // A notification that has just been counted may still hold its listener.
  dirs.clear();
  for (size_t i = 0; i < n; ++i) {
    EXPECT_TRUE(probes[i].DestroyedOnce(kReportedWithin)) << cases[i].what;
    EXPECT_TRUE(cases[i].successorReports == 0 || successors[i].DestroyedOnce(kReportedWithin))
        << cases[i].what;
  }
}

// The owner destroys its directory while the notification runs; the listener then
// re-arms through the directory it holds. The record lives on for that directory and
// ends with it; the listener is destroyed once, after its Notify.
TEST_F(DirWatcherTest, DirectoryDestroyedWhileItsNotificationRuns) {
  Probe probe;
  std::atomic<int> stage{0};  // 1: Notify entered, 2: owner gone
  probe.onNotify = [&](i_dir* d) {
    stage = 1;
    WaitUntil([&] { return stage == 2; }, kReportedWithin);
    d->RearmNotification();
    WriteFile(Common::ToUtf8(d->GetFullPath()) + "again", "x");
  };
  const std::string path = MakeDir("d");
  Dir dir = Watch(path, probe);
  ASSERT_TRUE(StatLog::WaitCount(path, 1, kReportedWithin));
  WriteFile(path + "/f", "x");
  ASSERT_TRUE(WaitUntil([&] { return stage == 1; }, kReportedWithin));
  dir.reset();
  EXPECT_EQ(probe.Destroyed(), 0) << "still in use by the running notification";
  stage = 2;
  ASSERT_TRUE(probe.DestroyedOnce(kReportedWithin));
  EXPECT_EQ(probe.Notified(), 1);
  // The re-armed record went with the temporary directory: the change made inside
  // Notify reaches nobody, and nothing looks at the path any more.
  const int looks = StatLog::Count(path);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(StatLog::Count(path), looks);
  EXPECT_EQ(probe.Destroyed(), 1);
}

}  // namespace
