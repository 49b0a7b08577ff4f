// The first change of a registry document: its hook runs once, before any change, also
// when many threads start changing the document at once.
#include "core/common/registry/linux/document_changes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Common::Registry {
namespace {

TEST(DocumentChangesTest, ThreadsChangingAtOnceWaitForTheOneHook) {
  std::atomic<int> runs{0};
  std::atomic<bool> hookDone{false};
  DocumentChanges changes([&] {
    ++runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hookDone = true;
  });
  std::atomic<int> early{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      changes.BeforeChange();
      if (!hookDone) ++early;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(early, 0);
  EXPECT_TRUE(changes.Changed());
}

TEST(DocumentChangesTest, ADocumentStillToBeWrittenRunsNoHook) {
  int runs = 0;
  DocumentChanges changes([&] { ++runs; });
  EXPECT_FALSE(changes.Changed());
  changes.MarkChanged();
  changes.BeforeChange();
  EXPECT_TRUE(changes.Changed());
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace Common::Registry
