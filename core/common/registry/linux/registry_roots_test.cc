// Registry roots on a moved file-system root: where each predefined key's files lie for
// a given home, what the fixed levels enumerate, root codes, and the user-account cache.
#include "core/common/registry/linux/registry_roots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/common/registry/linux/registry_errors.h"
#include "core/common/registry/linux/user_account.h"
#include "core/common/utf.h"
#include "core/file/unix/posix_dir.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_dir.h"

namespace Common::Registry {
namespace {

using Testing::Exists;
using Testing::WriteFile;

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary directory and nothing on disk carries over.
class RegistryRootsTest : public testing::Test {
 protected:
  // A tree for a user whose home is home, its directories below the temporary root.
  std::shared_ptr<Node> Tree(std::u16string_view home) {
    // This directory object ends with the function; the returned tree goes on working because it
    // holds a clone.
    posix_dir root(temp_.path());
    std::shared_ptr<Node> node;
    EXPECT_FALSE(CreateRegistryTree(&root, BuildRootMap(home), node).Failed());
    return node;
  }

  // Takes a whole backslash path. A failure is recorded without ending the test, so callers must
  // cope with a null node.
  static std::shared_ptr<Node> Open(const std::shared_ptr<Node>& tree, std::u16string_view path) {
    std::shared_ptr<Node> node;
    std::unique_ptr<ChildRef> ref = FindChild(tree, ItemKind::kKey, path);
    if (ref == nullptr || GetNode(*ref, node).Failed()) ADD_FAILURE() << "cannot open " << ToUtf8(path);
    return node;
  }

  // A null node gives an empty list, so after a failed Open the caller's comparison fails instead
  // of crashing. Names come in the order the iteration yields them; values are skipped.
  static std::vector<std::u16string> Subkeys(const std::shared_ptr<Node>& node) {
    std::vector<std::u16string> names;
    if (node == nullptr) return names;
    for (std::unique_ptr<ChildRef> ref = ChildRef::Create(node); ref && ref->IsValid(); ref->Next())
      if (!ref->IsValue()) names.push_back(ref->GetName());
    return names;
  }

  Testing::TempDir temp_{"registry_roots"};
};

TEST_F(RegistryRootsTest, MappedKeysOpenTheirDirectoriesBelowTheRoot) {
  struct Case {
    std::u16string home;
    std::u16string key;
    std::string directory;  // relative to the temporary root
  };
  const Case cases[] = {
      {u"/home/user", u"HKEY_LOCAL_MACHINE\\Software\\Quenlor", "etc/Quenlor"},
      {u"/home/user", u"HKEY_LOCAL_MACHINE\\Software\\Policies\\Quenlor", "etc/Quenlor/Policies"},
      {u"/home/user", u"HKEY_CLASSES_ROOT", "etc/Quenlor/ClassesRoot"},
      {u"/home/user", u"HKEY_USERS", "etc/Quenlor/Users"},
      {u"/home/user", u"HKEY_CURRENT_USER", "home/user/.Quenlor"},
      // Without a home the user's files share the base directory, told apart by prefix.
      {u"", u"HKEY_CURRENT_USER", "etc/Quenlor"},
  };
  for (const Case& c : cases) {
    // Two cases expect "etc/Quenlor", and other cases create it as a parent. With a fresh
    // directory per case, the directory can exist only because this case's key was opened.
    Testing::TempDir fresh("registry_roots");
    posix_dir root(fresh.path());
    std::shared_ptr<Node> tree;
    ASSERT_FALSE(CreateRegistryTree(&root, BuildRootMap(c.home), tree).Failed());
    EXPECT_NE(Open(tree, c.key), nullptr) << ToUtf8(c.key);
    EXPECT_TRUE(Exists(fresh / c.directory)) << ToUtf8(c.key) << " -> " << c.directory;
  }
}

TEST_F(RegistryRootsTest, FixedLevelsEnumerateInMapOrder) {
  // Without a home HKEY_CURRENT_USER\Software is /etc/Quenlor/.hkcu_Software.config, also
  // seen from the machine side through the empty prefix.
  ASSERT_EQ(mkdir((temp_ / "etc").c_str(), 0755), 0);
  // mkdir makes one level at a time, so the parents come first. The directories are made by hand
  // because the listings below expect them although their own keys are not opened here.
  ASSERT_EQ(mkdir((temp_ / "etc/Quenlor").c_str(), 0755), 0);
  for (const char* sub : {"etc/Quenlor/Policies", "etc/Quenlor/ClassesRoot", "etc/Quenlor/Users"})
    ASSERT_EQ(mkdir((temp_ / sub).c_str(), 0755), 0);
  // The file's name alone makes the key. The user side strips prefix and suffix and shows
  // "Software"; the machine side strips only the suffix and shows ".hkcu_Software".
  WriteFile(temp_ / "etc/Quenlor/.hkcu_Software.config", "");
  std::shared_ptr<Node> tree = Tree(u"");

  using Names = std::vector<std::u16string>;
  // Compared unsorted on purpose: HKEY_LOCAL_MACHINE comes first because BuildRootMap adds a path
  // through it first, and its second path adds no second entry.
  EXPECT_EQ(Subkeys(tree), (Names{u"HKEY_LOCAL_MACHINE", u"HKEY_CLASSES_ROOT", u"HKEY_USERS", u"HKEY_CURRENT_USER"}));
  struct Case {
    std::u16string key;
    Names subkeys;
    bool sorted;  // directory listings come in no fixed order
  };
  const Case cases[] = {
      {u"HKEY_LOCAL_MACHINE", {u"Software"}, false},
      {u"HKEY_LOCAL_MACHINE\\Software", {u"Quenlor", u"Policies"}, false},
      {u"HKEY_LOCAL_MACHINE\\Software\\Quenlor", {u".hkcu_Software", u"ClassesRoot", u"Policies", u"Users"}, true},
      // Every entry of a mapped directory is a key, so the shared base directory's
      // subdirectories show on the user's side too.
      {u"HKEY_CURRENT_USER", {u"ClassesRoot", u"Policies", u"Software", u"Users"}, true},
  };
  for (const Case& c : cases) {
    Names names = Subkeys(Open(tree, c.key));
    // Only directory listings are sorted, so the fixed levels still have their order checked. The
    // sort is by code unit, which puts ".hkcu_Software" before the capital letters.
    if (c.sorted) std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.subkeys) << ToUtf8(c.key);
  }
}

// The codes are written as numbers, not as RootCode constants, so a changed constant fails here.
// 0x7FFFFFFF and 0x80000004 lie just outside the accepted range on either side.
TEST_F(RegistryRootsTest, RootCodesNameThePredefinedKeys) {
  struct Case {
    uint32_t code;
    std::u16string name;  // empty: refused
  };
  const Case cases[] = {
      {0x80000000, u"HKEY_CLASSES_ROOT"}, {0x80000001, u"HKEY_CURRENT_USER"}, {0x80000002, u"HKEY_LOCAL_MACHINE"},
      {0x80000003, u"HKEY_USERS"},        {0x80000004, u""},                  {0x7FFFFFFF, u""},
      {0xFFFFFFFF, u""},
  };
  for (const Case& c : cases) {
    std::u16string name;
    Error error = RootKeyName(c.code, name);
    if (c.name.empty()) {
      EXPECT_EQ(error.Code(), Code::kBadDirInitializer) << std::hex << c.code;
    } else {
      EXPECT_FALSE(error.Failed()) << std::hex << c.code;
      EXPECT_EQ(name, c.name);
    }
  }
}

// A null root is refused before a node is created, so the output pointer stays null.
TEST_F(RegistryRootsTest, MissingRootDirectoryIsRefused) {
  std::shared_ptr<Node> tree;
  EXPECT_EQ(CreateRegistryTree(nullptr, BuildRootMap(u"/home/user"), tree).Code(), Code::kBadDirInitializer);
  EXPECT_EQ(tree, nullptr);
}

// The file-system root is shared by the whole process, so it is put back straight after
// CreateRegistry, before an ASSERT can leave the test early. The tree opened afterwards still
// works below the temporary directory, since it keeps the root it was built on.
TEST_F(RegistryRootsTest, StartUpUsesTheMovedRootAndTheUsersHome) {
  const std::string previous = RegistryFileSystemRoot();
  SetRegistryFileSystemRoot(temp_.path());
  std::shared_ptr<Node> tree;
  std::u16string name;
  Error error = CreateRegistry(RootCode::kCurrentUser, tree, name);
  SetRegistryFileSystemRoot(previous);
  ASSERT_FALSE(error.Failed()) << error.Code();
  EXPECT_EQ(name, u"HKEY_CURRENT_USER");
  // Must come before the check on disk, because opening the key is what creates the user's
  // directory.
  ASSERT_NE(Open(tree, name), nullptr);
  const std::string userDir = ToUtf8(UserRegistryDirectory(CurrentUserHome()));
  // userDir is an absolute path as the registry sees it, so it is appended to the temporary root
  // as text: a home of /home/user gives the temporary path followed by /home/user/.Quenlor.
  EXPECT_TRUE(Exists(temp_.path() + userDir)) << userDir;

  // The previous root is back in force here, but the code is refused before a key is opened.
  EXPECT_EQ(CreateRegistry(0x80000004, tree, name).Code(), Code::kBadDirInitializer);
}

TEST(UserAccountTest, LookupsFromManyThreadsAgreeWithThePasswordDatabase) {
  UserAccount expected;
  // The user running the test may have no entry in the password database. The threads must then
  // agree on that failure, so the test holds either way.
  const bool known = LookupUserAccount(getuid(), expected);
  if (known) {
    EXPECT_EQ(expected.uid, getuid());
  }
  std::vector<std::thread> threads;
  // One counter per thread: each thread writes only its own element, and the counts are read after
  // the joins, so no lock is needed.
  std::vector<int> agree(8, 0);
  // The index is captured by value because the loop changes it while threads run; the locals
  // captured by reference outlive the threads, which are joined below.
  for (size_t i = 0; i < agree.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        UserAccount account;
        if (LookupUserAccount(getuid(), account) == known && account.home == expected.home &&
            account.name == expected.name)
          ++agree[i];
      }
    });
  for (std::thread& t : threads) t.join();
  for (int count : agree) EXPECT_EQ(count, 50);

  UserAccount missing;
  // Filled in beforehand to show that a failed lookup resets the account instead of leaving old
  // data in it.
  missing.name = "stale";
  EXPECT_FALSE(LookupUserAccount(0xFFFFFFF0u, missing));
  EXPECT_EQ(missing.uid, UINT32_MAX);
  EXPECT_EQ(missing.gid, UINT32_MAX);
  EXPECT_TRUE(missing.name.empty());
  EXPECT_TRUE(missing.home.empty());
}

}  // namespace
}  // namespace Common::Registry
