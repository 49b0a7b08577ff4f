// SafeClose: the policy texts, the lookup of the C library's close with its fallback, and
// what a double close does under each policy.
#include "network/safe_close.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace Network {
namespace {

// Checks the policy parser on plain strings and closes real descriptors on /dev/null for the rest.
// The policy is passed explicitly to SafeCloseWithPolicy wherever a double close is made, because
// the one SafeClose uses is fixed at load and depends on the environment of the test run. The
// double closes rely on nothing else opening a descriptor in between, which could take over the
// freed number.
TEST(SafeClosePolicy, ParsesEnvironmentValues) {
  struct Case {
    const char* value;
    SafeClosePolicy expected;
  };
  // The search is case-sensitive and finds the word anywhere in the value; "break" is looked for
  // first, so it wins in "abort,break" although it stands second.
  const Case cases[] = {
      {nullptr, SafeClosePolicy::kAbort},       {"", SafeClosePolicy::kReturn},
      {"abort", SafeClosePolicy::kAbort},       {"please-abort-now", SafeClosePolicy::kAbort},
      {"break", SafeClosePolicy::kBreak},       {"abort,break", SafeClosePolicy::kBreak},
      {"ABORT", SafeClosePolicy::kReturn},      {"0", SafeClosePolicy::kReturn},
      {"ignore", SafeClosePolicy::kReturn},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseSafeClosePolicy(c.value), c.expected) << (c.value ? c.value : "(unset)");
  }
}

TEST(SafeClose, ClosesAnOpenDescriptor) {
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SafeClose(fd), 0);
  // Asking for the flags of a descriptor that is not open fails, which proves the close without
  // closing again.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
}

TEST(SafeClose, FallsBackToTheLinkedCloseWhenTheLookupFails) {
  const CloseFunction libcClose = FindCloseFunction("libc.so.6");
  ASSERT_NE(libcClose, nullptr);
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_EQ(libcClose(fd), 0);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);

  // A library that cannot be opened, and one that opens but has no close.
  for (const char* library : {"libbrisko-no-such-library.so.0", "ld-linux-x86-64.so.2"})
    EXPECT_EQ(FindCloseFunction(library), &::close) << library;
}

TEST(SafeClose, DoubleCloseUnderPolicyZeroReturnsEbadf) {
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_EQ(SafeCloseWithPolicy(fd, SafeClosePolicy::kReturn), 0);
  // Cleared so that the EBADF found below can only come from the second close.
  errno = 0;
  EXPECT_EQ(SafeCloseWithPolicy(fd, SafeClosePolicy::kReturn), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(SafeCloseDeathTest, DoubleCloseEndsTheProcessUnderPolicyOneAndTwo) {
  // This style runs the test binary afresh for each death check, so the child repeats the open and
  // close below and gets a stale descriptor of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_EQ(close(fd), 0);
  EXPECT_EXIT(SafeCloseWithPolicy(fd, SafeClosePolicy::kAbort), testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(SafeCloseWithPolicy(fd, SafeClosePolicy::kBreak), testing::KilledBySignal(SIGTRAP), "");
}

}  // namespace
}  // namespace Network
