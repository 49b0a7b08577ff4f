// The system-call table: an entry redirected in a test answers for every caller and
// goes back to the real call, also while other threads call through it.
#include "core/file/unix/posix_calls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/file/unix/posix_calls_testing.h"

namespace {

using posix_calls::Sys;

int FailWithEio(int, struct stat*) {
  errno = EIO;
  return -1;
}

int RealFstatOf(int fd) {
  struct stat status {};
  return Sys().fstat(fd, &status);
}

TEST(PosixCalls, RedirectedEntryAnswersUntilRestored) {
  ASSERT_EQ(RealFstatOf(0), 0);
  posix_calls::Writable().fstat.Set(&FailWithEio);
  errno = 0;
  EXPECT_EQ(RealFstatOf(0), -1);
  EXPECT_EQ(errno, EIO);
  posix_calls::RestoreAll();
  EXPECT_EQ(RealFstatOf(0), 0);
  posix_calls::Writable().fstat.Set(nullptr);
  EXPECT_EQ(RealFstatOf(0), 0) << "null stands for the real call";
}

TEST(PosixCalls, SwappingWhileAnotherThreadCallsIsSafe) {
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::atomic<int> successes{0};
  std::thread caller([&] {
    while (!stop.load()) (RealFstatOf(0) == 0 ? successes : failures).fetch_add(1);
  });
  for (int i = 0; i < 20000; ++i) {
    posix_calls::Writable().fstat.Set(&FailWithEio);
    posix_calls::Writable().fstat.Restore();
  }
  // Keep swapping until the other thread saw both functions at least once.
  while (failures.load() == 0 || successes.load() == 0) {
    posix_calls::Writable().fstat.Set(&FailWithEio);
    std::this_thread::yield();
    posix_calls::Writable().fstat.Restore();
    std::this_thread::yield();
  }
  stop.store(true);
  caller.join();
  EXPECT_EQ(RealFstatOf(0), 0);
}

}  // namespace
