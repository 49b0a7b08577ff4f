// Directory-mapped registry levels on real temporary directories: opening a mapping
// with its missing levels, key names from file names, opening, creating and removing
// file-level keys, and names that would leave the directory.
#include "core/common/registry/linux/dir_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/common/registry/linux/registry_errors.h"
#include "core/common/utf.h"
#include "core/file/file_codes.h"
#include "core/file/unix/posix_dir.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_dir.h"

namespace Common::Registry {
namespace {

using Testing::Exists;
using Testing::WriteFile;

// Stands in for the document layer: remembers what each file-level key was opened on.
struct OpenedFile {
  std::string directory;
  std::u16string fileName;
  std::u16string keyName;
};

// An inert item: the tests only look at whether a key was opened, not at what it contains.
class FileStub : public Item {
 public:
  std::unique_ptr<ItemIterator> CreateIterator() override { return nullptr; }
  std::unique_ptr<ItemProps> GetProps() override { return nullptr; }
  void MarkDeleted() override {}
  Error CreateSubitem(ItemKind, std::u16string_view, std::unique_ptr<Item>&) override { return Success(); }
};

class RecordingOpener : public FileItemOpener {
 public:
  Error Open(std::unique_ptr<rio_dir> dir, std::u16string fileName, std::u16string keyName,
             std::unique_ptr<Item>& item) override {
    // dir is destroyed when Open returns, so its path is copied out first. The cast requires that
    // the directories passed in are posix_dir objects, which the fixture's root sets up.
    opened.push_back({static_cast<posix_dir&>(*dir).Path(), std::move(fileName), std::move(keyName)});
    item = std::make_unique<FileStub>();
    return Success();
  }
  std::vector<OpenedFile> opened;
};

class DirItemTest : public testing::Test {
 protected:
  DirItemTest()
      : opener_(std::make_shared<RecordingOpener>()),
        fab_(std::make_unique<posix_dir>(temp_.path()), opener_) {}

  // The mapping of directory below the temporary root.
  std::unique_ptr<Item> Map(const std::u16string& directory, const std::u16string& prefix,
                            const std::u16string& suffix) {
    std::unique_ptr<Item> item;
    const Error error = fab_.Create({directory, prefix, suffix}, item);
    EXPECT_FALSE(error.Failed()) << error.Code();
    return item;
  }

  // The order of these members matters: fab_ is built from temp_ and opener_, and is destroyed
  // before them. The opener is shared, so the tests can read what fab_'s items handed to it.
  Testing::TempDir temp_{"dir_item"};
  std::shared_ptr<RecordingOpener> opener_;
  CommonDirItemFab fab_;
};

TEST_F(DirItemTest, CreateMakesEveryMissingLevel) {
  // The doubled and the trailing slash must not produce levels of their own.
  std::unique_ptr<Item> item = Map(u"//etc/Quenlor/", u"", u".config");
  ASSERT_NE(item, nullptr);
  struct stat info {};
  ASSERT_EQ(stat((temp_ / "etc/Quenlor").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits, so an
  // extra bit would fail the test too.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(item->GetProps(), nullptr);

  // A mapped directory that disappears later shows no keys instead of failing.
  ASSERT_EQ(rmdir((temp_ / "etc/Quenlor").c_str()), 0);
  std::unique_ptr<ItemIterator> it = item->CreateIterator();
  ASSERT_NE(it, nullptr);
  EXPECT_FALSE(it->IsValid());
  // A seek on an iterator without entries has to report no match, which lets a caller treat the
  // key as absent.
  EXPECT_FALSE(it->SeekName(ItemKind::kKey, u"Settings"));
}

TEST_F(DirItemTest, CreateRefusesPathsOutsideTheRootAndBlockedLevels) {
  WriteFile(temp_ / "file", "not a directory");
  struct Case {
    std::u16string directory;
    uint32_t code;
  };
  const Case cases[] = {
      {u"/etc/../../outside", Code::kBadDirInitializer},
      {u"/./etc", Code::kBadDirInitializer},
      {u"/file/below", 0},  // the file layer's own failure
      {u"/etc/lone\xD800surrogate", Code::kCreateDirFailed},  // no form on disk
  };
  for (const Case& c : cases) {
    std::unique_ptr<Item> item;
    const Error error = fab_.Create({c.directory, u"", u".config"}, item);
    EXPECT_TRUE(error.Failed()) << ToUtf8(c.directory);
    // A code of 0 in the table means that only the failure itself is checked.
    if (c.code != 0) {
      EXPECT_EQ(error.Code(), c.code) << ToUtf8(c.directory);
    }
    EXPECT_EQ(item, nullptr);
  }
  // Two of the paths begin with a valid "etc" and fail at the second component. Neither may leave
  // that first level behind.
  EXPECT_FALSE(Exists(temp_ / "etc"));
  // This is where "/etc/../../outside" would end up if its dots were followed.
  EXPECT_FALSE(Exists(temp_.path() + "/../outside"));
}

TEST_F(DirItemTest, EntriesBecomeKeysWithoutPrefixAndSuffixAndTemporaryFilesAreNone) {
  struct Case {
    std::u16string prefix;
    std::u16string suffix;
    std::vector<std::string> entries;
    std::vector<std::u16string> keys;
    std::u16string temporary;  // a writer's leftover, never a key
  };
  // An entry loses prefix and suffix only if it carries both. ".hkcu_.config" becomes the empty
  // name, while ".hkcu_" and "Software.config" keep theirs whole. "Software.config.tmp" stays a
  // key in the second case, because without the prefix it is no document's temporary file.
  const Case cases[] = {
      {u"",
       u".config",
       {"Settings.config", "readme.txt", ".config", "Settings.config.tmp"},
       {u"Settings", u"readme.txt", u""},
       u"Settings.config.tmp"},
      {u".hkcu_",
       u".config",
       {".hkcu_Software.config", ".hkcu_.config", ".hkcu_", "Software.config", ".hkcu_x", ".hkcu_Software.config.tmp",
        "Software.config.tmp"},
       {u"Software", u"", u".hkcu_", u"Software.config", u".hkcu_x", u"Software.config.tmp"},
       u".hkcu_Software.config.tmp"},
  };
  int run = 0;
  for (const Case& c : cases) {
    // A directory for each case keeps the files of one from appearing in the other. run is raised
    // here, so failure messages count the cases from 1.
    const std::u16string directory = u"/map" + FromUtf8(std::to_string(run++));
    std::unique_ptr<Item> item = Map(directory, c.prefix, c.suffix);
    ASSERT_NE(item, nullptr);
    // substr(1) removes the leading slash of the mapping path, since the file name is built
    // relative to the temporary directory.
    for (const std::string& entry : c.entries) WriteFile(temp_ / (ToUtf8(directory).substr(1) + "/" + entry), "");
    std::vector<std::u16string> keys;
    for (auto it = item->CreateIterator(); it->IsValid(); it->Next()) {
      EXPECT_FALSE(it->IsValue());
      keys.push_back(it->GetName());
    }
    std::vector<std::u16string> expected = c.keys;
    // The file system lists entries in no fixed order, so both sides are sorted before they are
    // compared.
    std::sort(keys.begin(), keys.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected) << run;
    // Looking the leftover up by name must fail as well; a fresh iterator is used because the one
    // above has reached its end.
    EXPECT_FALSE(item->CreateIterator()->SeekName(ItemKind::kKey, c.temporary)) << run;
  }
}

TEST_F(DirItemTest, OpenAndCreateHandTheFileToTheDocumentLayer) {
  std::unique_ptr<Item> item = Map(u"/home", u".hkcu_", u".config");
  ASSERT_NE(item, nullptr);
  // The subdirectory is there to show that it is handed to the opener like a file, under its plain
  // name, since it has neither prefix nor suffix.
  ASSERT_EQ(mkdir((temp_ / "home/Sub").c_str(), 0755), 0);
  WriteFile(temp_ / "home/.hkcu_Software.config", "");

  for (auto it = item->CreateIterator(); it->IsValid(); it->Next()) {
    std::unique_ptr<Item> opened;
    ASSERT_FALSE(it->Open(opened).Failed());
    EXPECT_NE(opened, nullptr);
  }
  std::unique_ptr<Item> created;
  // No file named ".hkcu_New.config" exists at this point; the item builds the name and leaves the
  // rest to the opener.
  ASSERT_FALSE(item->CreateSubitem(ItemKind::kKey, u"New", created).Failed());
  EXPECT_NE(created, nullptr);

  // Two listed entries and one created key make three calls.
  ASSERT_EQ(opener_->opened.size(), 3u);
  // Sorting by file name removes the dependence on listing order. The dot sorts before "S", which
  // puts "Sub" last, as in the expected table.
  std::sort(opener_->opened.begin(), opener_->opened.end(),
            [](const OpenedFile& a, const OpenedFile& b) { return a.fileName < b.fileName; });
  // The recorded paths are compared by their beginning: rfind(home, 0) returns 0 just when the
  // path starts with home, so a trailing slash would not matter.
  const std::string home = temp_ / "home";
  const struct {
    std::u16string fileName;
    std::u16string keyName;
  } expected[] = {{u".hkcu_New.config", u"New"}, {u".hkcu_Software.config", u"Software"}, {u"Sub", u"Sub"}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(opener_->opened[k].fileName, expected[k].fileName);
    EXPECT_EQ(opener_->opened[k].keyName, expected[k].keyName);
    // Each file-level key gets a directory object of its own for the same directory.
    EXPECT_EQ(opener_->opened[k].directory.rfind(home, 0), 0u) << opener_->opened[k].directory;
  }
}

TEST_F(DirItemTest, CreateSubitemRefusesValuesAndNamesLeavingTheDirectory) {
  // The same name can be refused in one mapping and accepted in the other: an empty key becomes
  // ".config" in the suffixed directory but an empty file name in the plain one.
  std::unique_ptr<Item> plain = Map(u"/plain", u"", u"");
  std::unique_ptr<Item> suffixed = Map(u"/suffixed", u"", u".config");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(suffixed, nullptr);
  struct Case {
    Item* item;
    ItemKind kind;
    std::u16string name;
    bool refused;
  };
  // ".." is refused even where the suffix would make it "...config", because the bare name is
  // tested first. "..." is an ordinary file name and passes. The length 3 in the NUL row keeps the
  // characters after the NUL.
  const Case cases[] = {
      {suffixed.get(), ItemKind::kValue, u"CEP", true},
      {suffixed.get(), ItemKind::kKey, u"../escape", true},
      {suffixed.get(), ItemKind::kKey, u"a/b", true},
      {suffixed.get(), ItemKind::kKey, u"..", true},
      {suffixed.get(), ItemKind::kKey, u".", true},
      {suffixed.get(), ItemKind::kKey, std::u16string(u"a\0b", 3), true},
      {plain.get(), ItemKind::kKey, u"", true},
      {plain.get(), ItemKind::kKey, u"..", true},
      {suffixed.get(), ItemKind::kKey, u"", false},
      {plain.get(), ItemKind::kKey, u"...", false},
  };
  for (const Case& c : cases) {
    // The opener's record grows with the accepted rows, so its size is taken anew for each row; a
    // refused name must not reach the opener at all.
    const size_t before = opener_->opened.size();
    std::unique_ptr<Item> created;
    const Error error = c.item->CreateSubitem(c.kind, c.name, created);
    EXPECT_EQ(error.Failed(), c.refused) << ToUtf8(c.name);
    if (!c.refused) continue;
    EXPECT_EQ(error.Code(), Code::kNotSupported) << ToUtf8(c.name);
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(opener_->opened.size(), before) << ToUtf8(c.name);
  }
}

TEST_F(DirItemTest, DeleteReportsEveryFailureButAnAbsentFile) {
  std::unique_ptr<Item> item = Map(u"/etc", u"", u".config");
  ASSERT_NE(item, nullptr);
  WriteFile(temp_ / "etc/Settings.config", "");
  WriteFile(temp_ / "etc/Gone.config", "");
  // The directory stands for an entry whose removal fails for a reason other than absence.
  ASSERT_EQ(mkdir((temp_ / "etc/Folder").c_str(), 0755), 0);

  std::vector<std::pair<std::u16string, bool>> outcomes;
  // Entries are removed while the same iterator is still walking the directory, so Next has to
  // work after the current entry has gone.
  for (auto it = item->CreateIterator(); it->IsValid(); it->Next()) {
    // The entry disappears between listing and removal.
    if (it->GetName() == u"Gone") {
      // The iterator already stands on this entry, so Delete meets the not-found error and must
      // report success.
      ASSERT_EQ(unlink((temp_ / "etc/Gone.config").c_str()), 0);
    }
    outcomes.emplace_back(it->GetName(), it->Delete().Failed());
  }
  // Pairs sort by name first, which gives the fixed order Folder, Gone, Settings whatever the
  // listing order was.
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (std::vector<std::pair<std::u16string, bool>>{
                          {u"Folder", true}, {u"Gone", false}, {u"Settings", false}}));
  EXPECT_FALSE(Exists(temp_ / "etc/Settings.config"));
  // A subdirectory is never destroyed by removing its key.
  EXPECT_TRUE(Exists(temp_ / "etc/Folder"));
}

}  // namespace
}  // namespace Common::Registry
