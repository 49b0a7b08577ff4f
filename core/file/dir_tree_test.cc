// CreateDirTree on real directories: missing ancestors, what already exists, entries
// of another type in the way, and a parent the user may not write.
#include "core/file/dir_tree.h"

#include <cerrno>
#include <memory>

#include "core/file/unix/posix_dir.h"
#include "core/file/unix/posix_dir_test_support.h"

namespace {

using namespace posix_dir_test;

// Runs CreateDirTree on posix_dir objects inside a temporary directory and checks both the
// returned error and what is then on disk. The failure cases matter most: the error has to name
// the entry that stopped the work, which is often an ancestor and not the requested path. ModeOf
// supplies the type and permission bits for the checks.
bool IsDirectoryAt(const std::string& path) { return S_ISDIR(ModeOf(path)); }

TEST(CreateDirTree, CreatesMissingAncestorsWithTheRights) {
  TempDir tmp;
  posix_dir leaf(tmp / "a/b/c");
  access_rights rights{0, 0700};
  Common::Error result = CreateDirTree(leaf, &rights);
  EXPECT_FALSE(result.Failed()) << Common::ToUtf8(result.Text());
  for (const char* path : {"a", "a/b", "a/b/c"}) {
    EXPECT_TRUE(IsDirectoryAt(tmp / path)) << path;
    // Each created level must carry the rights, not just the leaf. 0700 has no group or other
    // bits, so a usual umask such as 022 leaves it unchanged.
    EXPECT_EQ(ModeOf(tmp / path) & 07777, 0700u) << path;
  }
}

TEST(CreateDirTree, AcceptsWhatAlreadyExists) {
  TempDir tmp;
  ASSERT_EQ(mkdir((tmp / "real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real", (tmp / "alias").c_str()), 0);
  for (const std::string& path : {tmp.path(), tmp / "real", tmp / "alias", std::string("/")}) {
    posix_dir dir(path);
    EXPECT_FALSE(CreateDirTree(dir, nullptr).Failed()) << path;
  }
  // Accepting an existing directory must not alter its mode.
  EXPECT_EQ(ModeOf(tmp / "real") & 07777, 0755u);
}

// An entry of another type is not a directory, whatever stands in its place.
TEST(CreateDirTree, FailsWhenAnotherEntryIsInTheWay) {
  TempDir tmp;
  WriteFile(tmp / "file", "");
  ASSERT_EQ(symlink("nowhere", (tmp / "dangling").c_str()), 0);
  // The error names the entry that blocks the way.
  struct Case {
    const char* path;
    const char* blocker;
  };
  // For "file/x/y/z" the climb passes y and x and stops at "file", whose already-exists error is
  // returned in place of the first failure.
  const Case cases[] = {
      {"file", "file"},
      {"dangling", "dangling"},
      {"file/below", "file"},
      {"file/x/y/z", "file"},
  };
  for (const Case& c : cases) {
    posix_dir dir(tmp / c.path);
    Common::Error result = CreateDirTree(dir, nullptr);
    EXPECT_TRUE(HasFileError(result, {0x40013, "The file (folder) already exists.", kPosix,
                                      "CreateDir", 944}))
        << c.path;
    EXPECT_EQ(ParamOf(result, "path"), tmp / c.blocker) << c.path;
  }
  EXPECT_FALSE(IsDirectoryAt(tmp / "file"));
  // The dangling link must not be followed to create its target.
  EXPECT_FALSE(Exists(tmp / "nowhere"));
}

TEST(CreateDirTree, ReportsADeniedParent) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  TempDir tmp;
  // With 0755 the other user can enter the temporary directory but cannot create anything in it.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const std::string failure = RunAsNobody([&]() -> std::string {
    // y fails first because x is missing. The climb then reaches the existing temporary directory,
    // and the way down returns the denial met when making x.
    posix_dir dir(tmp / "x/y");
    Common::Error result = CreateDirTree(dir, nullptr);
    testing::AssertionResult ok = HasFileError(
        result, {0x40014, "Access to the file is denied.", kPosix, "CreateDir", 944});
    return ok ? "" : ok.message();
  });
  EXPECT_EQ(failure, "");
  EXPECT_FALSE(Exists(tmp / "x"));
}

}  // namespace
