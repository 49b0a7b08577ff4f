// Kestrin's range locks: holders inside one process exclude each other, and a close
// of one descriptor leaves the other holders' locks in place.
#include "platform/kestrin/kestrin.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Opens one scratch file through several descriptors and puts byte-range locks on it, so each
// descriptor is a separate lock holder although all belong to one process. Lock() measures its
// range from the start of the file and uses the non-waiting command, so a conflict shows at once
// as -1 instead of blocking the test. A last test, which needs no scratch file, covers a refused
// lock command and the two network hooks.
class KestrinTest : public ::testing::Test {
 protected:
  int Open() { return KestrinOpen(path_.c_str(), O_RDWR | O_CREAT, 0644); }
  static int Lock(int fd, short type, off_t start, off_t length) {
    // Zero-initialised so that l_pid is 0, which KestrinRangeLock requires.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return KestrinRangeLock(fd, F_SETLK, &lock);
  }
  Testing::TempDir dir_{"kestrin"};
  const std::string path_ = dir_ / "f";
};

TEST_F(KestrinTest, HoldersInOneProcessExcludeEachOther) {
  const int a = Open(), b = Open();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(Lock(a, F_WRLCK, 0, 1), 0);
  EXPECT_EQ(Lock(b, F_RDLCK, 0, 1), -1);
  EXPECT_EQ(Lock(b, F_WRLCK, 1, 1), 0) << "a disjoint range is free";
  ASSERT_EQ(Lock(a, F_UNLCK, 0, 1), 0);
  EXPECT_EQ(Lock(b, F_WRLCK, 0, 1), 0);
  EXPECT_EQ(KestrinClose(a), 0);
  EXPECT_EQ(KestrinClose(b), 0);
}

TEST_F(KestrinTest, ClosingAnotherDescriptorKeepsTheLock) {
  const int holder = Open(), other = Open();
  // A length of 0 reaches to the end of the file however far it grows, so this locks the whole of
  // a still empty file.
  ASSERT_EQ(Lock(holder, F_WRLCK, 0, 0), 0);
  ASSERT_EQ(KestrinClose(other), 0);
  const int probe = Open();
  EXPECT_EQ(Lock(probe, F_WRLCK, 0, 0), -1);
  KestrinClose(holder);
  EXPECT_EQ(Lock(probe, F_WRLCK, 0, 0), 0) << "the holder's close releases it";
  KestrinClose(probe);
}

TEST(KestrinMisc, UnknownLockCommandAndNetworkHooks) {
  struct flock lock {};
  errno = 0;
  // F_GETFD is a real fcntl command but not a lock command, so it must be refused with EINVAL.
  EXPECT_EQ(KestrinRangeLock(0, F_GETFD, &lock), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(KestrinOpen("/nonexistent/x", O_RDONLY, 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Kestrin::NetDHCPInit(true, true), 0);
  std::string ip = "unchanged";
  EXPECT_FALSE(Kestrin::ResolveNetbiosName("host", ip));
  EXPECT_EQ(ip, "unchanged");
}

}  // namespace
