// File-level keys on real temporary directories: loading, writing back, the merge of
// two writers, documents that must be kept as they are, write failures, the temporary
// file's safety and the bounded wait for a lock.
#include "core/common/registry/linux/file_item.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/common/utf.h"
#include "core/file/unix/posix_calls_fault.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_dir.h"

namespace Common::Registry {
namespace {

using Testing::Exists;
using Testing::ModeOf;
using Testing::WriteFile;

// The lock wait the fixture gives its accessors: an open that meets a held lock gives up after
// about 200 ms instead of the factory's default 5000 ms. The tests with competing processes use 60
// seconds instead.
constexpr std::chrono::milliseconds kShortWait{200};

// Reads as binary so that the byte order mark and \r\n are compared as they are on disk. A missing
// file gives an empty string, the same as an empty one.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class FileItemTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT leaves a test early, so a fault still armed then does not reach
  // the next test.
  void TearDown() override { posix_calls::RestoreAll(); }

  // Every call loads the document anew into an item of its own, so two calls act as two
  // independent writers. Success tells nothing about the load: an unreadable document still gives
  // an item, only an empty one that is never written. Destroying the returned item is what
  // triggers the write-back.
  std::unique_ptr<Item> Open(const std::u16string& key = u"K") {
    std::unique_ptr<Item> item;
    FileItemFactory factory(kShortWait);
    EXPECT_FALSE(factory.Open(std::make_unique<posix_dir>(dir_.path()), key + u".config", key, item).Failed());
    return item;
  }

  // A peer on the same K.config without an item, so that a test can hold the document's lock
  // without loading or writing anything.
  std::unique_ptr<CommonFileAccessor> Accessor() {
    return std::make_unique<CommonFileAccessor>(std::make_unique<posix_dir>(dir_.path()), u"K.config", kShortWait);
  }

  // Changes the value in place when the name exists and creates it otherwise. A failed ASSERT in
  // here returns from this helper only; the calling test goes on.
  static void Set(Item& item, std::u16string_view name, std::u16string_view text) {
    std::unique_ptr<ItemIterator> it = item.CreateIterator();
    std::unique_ptr<Item> value;
    if (it->SeekName(ItemKind::kValue, name)) {
      ASSERT_FALSE(it->Open(value).Failed());
    } else {
      ASSERT_FALSE(item.CreateSubitem(ItemKind::kValue, name, value).Failed());
    }
    std::unique_ptr<ItemProps> props = value->GetProps();
    props->SetAttribute(u"type", u"TString");
    // The text is stored as passed, quotes included: a value set to "1" with its quotes is read
    // back by Values() with them.
    props->SetText(std::u16string(text));
  }

  static void Remove(Item& item, std::u16string_view name) {
    std::unique_ptr<ItemIterator> it = item.CreateIterator();
    ASSERT_TRUE(it->SeekName(ItemKind::kValue, name));
    ASSERT_FALSE(it->Delete().Failed());
  }

  // The values of the key's root level, name -> text, as a fresh load sees them.
  std::map<std::string, std::string> Values() {
    // A std::map sorts by name itself, so comparing against it checks names and texts but not the
    // order in the document.
    std::map<std::string, std::string> values;
    std::unique_ptr<Item> item = Open();
    for (std::unique_ptr<ItemIterator> it = item->CreateIterator(); it->IsValid(); it->Next()) {
      if (!it->IsValue()) continue;
      std::unique_ptr<Item> value;
      EXPECT_FALSE(it->Open(value).Failed());
      values[ToUtf8(it->GetName())] = ToUtf8(value->GetProps()->GetText());
    }
    // A missing or empty document counts as changed from the load on, so without this the mere
    // look at the values would write the file.
    item->MarkDeleted();  // reading only
    return values;
  }

  std::string Path() const { return dir_ / "K.config"; }

  Testing::TempDir dir_{"file_item"};
};

TEST_F(FileItemTest, MissingDocumentIsCreatedOnReleaseOnly) {
  // The load opens without O_CREAT and only marks the document as changed, so the file first
  // appears in the destructor, although no value was ever set.
  std::unique_ptr<Item> item = Open();
  EXPECT_FALSE(item->CreateIterator()->IsValid());
  EXPECT_FALSE(Exists(Path()));
  item.reset();
  const std::string written = ReadAll(Path());
  // rfind limited to position 0 can match only at the very start, which makes this a prefix check.
  EXPECT_EQ(written.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n", 0), 0u) << written;
  EXPECT_NE(written.find("<registry name=\"K\""), std::string::npos) << written;
}

// Upper-case letters sort before lower-case ones.
TEST_F(FileItemTest, WrittenDocumentListsValuesBeforeKeysInCodeUnitOrder) {
  {
    std::unique_ptr<Item> item = Open();
    std::unique_ptr<Item> sub;
    // Created in the order Sub, b, C, the reverse of the expected C, b, Sub, so a document written
    // in creation order fails the test.
    ASSERT_FALSE(item->CreateSubitem(ItemKind::kKey, u"Sub", sub).Failed());
    Set(*item, u"b", u"\"2\"");
    Set(*item, u"C", u"\"1\"");
  }
  const std::string written = ReadAll(Path());
  const size_t upper = written.find("name=\"C\""), lower = written.find("name=\"b\""), key = written.find("name=\"Sub\"");
  // Only the last position needs its own check: npos is the largest size_t, so a missing C or b
  // makes one of the comparisons below fail.
  ASSERT_NE(key, std::string::npos) << written;
  EXPECT_LT(upper, lower);
  EXPECT_LT(lower, key);
  EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"C", "\"1\""}, {"b", "\"2\""}}));
}

TEST_F(FileItemTest, DeletedKeyIsNeverWritten) {
  std::unique_ptr<Item> item = Open();
  Set(*item, u"v", u"\"1\"");
  // The document is changed twice over, by being absent at the load and by the new value; the
  // deletion mark must outweigh both.
  item->MarkDeleted();
  item.reset();
  EXPECT_FALSE(Exists(Path()));
}

// Two writers load the same document, edit it and release in order: first, then second.
TEST_F(FileItemTest, MergeKeepsBothWritersChanges) {
  using Edit = std::function<void(Item&)>;
  struct Case {
    const char* what;
    std::map<std::u16string, std::u16string> initial;
    Edit first;
    Edit second;
    std::map<std::string, std::string> expected;
  };
  // For the second writer the base is the initial document, theirs is what the first one wrote and
  // mine is its own tree. An entry of theirs that the base lacks is an addition and is kept; one
  // in the base but gone from theirs is dropped, even when mine changed it. In the third case
  // theirs holds A=a and B=new and mine holds B=b: A goes because mine deleted it, and B ends as
  // b.
  const Case cases[] = {
      {"two additions", {},
       [](Item& i) { Set(i, u"A", u"a"); },
       [](Item& i) { Set(i, u"B", u"b"); },
       {{"A", "a"}, {"B", "b"}}},
      {"a deletion stands against an unchanged copy", {{u"A", u"a"}, {u"B", u"b"}},
       [](Item& i) { Remove(i, u"A"); },
       [](Item& i) { Set(i, u"B", u"new"); },
       {{"B", "new"}}},
      {"the later writer's unchanged copy wins", {{u"A", u"a"}, {u"B", u"b"}},
       [](Item& i) { Set(i, u"B", u"new"); },
       [](Item& i) { Remove(i, u"A"); },
       {{"B", "b"}}},
      {"names differing in case are one value", {},
       [](Item& i) { Set(i, u"Foo", u"1"); },
       [](Item& i) { Set(i, u"FOO", u"2"); },
       {{"FOO", "2"}}},
      {"a value deleted by the other writer stays deleted", {{u"A", u"a"}},
       [](Item& i) { Remove(i, u"A"); },
       [](Item& i) { Set(i, u"A", u"changed"); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a file. Releasing setup writes one even when there are no initial
    // values, so both writers load a real document and have a base to merge with.
    unlink(Path().c_str());
    {
      std::unique_ptr<Item> setup = Open();
      for (const auto& [name, text] : c.initial) Set(*setup, name, text);
    }
    // Both must load before either is released, or the second would start from the first one's
    // result and there would be nothing to merge.
    std::unique_ptr<Item> first = Open(), second = Open();
    c.first(*first);
    c.second(*second);
    // The first release still finds the bytes it loaded and takes the short way; the second finds
    // the first one's output and needs the three-way merge.
    first.reset();
    second.reset();
    EXPECT_EQ(Values(), c.expected);
  }
}

// A file that still holds the bytes it was loaded from is written without merging it
// side by side; that must give the bytes the merge gives when another writer has put
// the same entries there in other bytes meanwhile.
TEST_F(FileItemTest, UntouchedFileGetsTheBytesOfTheFullMerge) {
  const std::string loaded =
      "<registry name=\"K\"><value name=\"a\" type=\"TString\">1</value><value name=\"b\" type=\"TString\">2</value>"
      "<value name=\"c\" type=\"TString\">3</value><key name=\"k\"><value name=\"v\" type=\"TString\">4</value>"
      "</key></registry>";
  std::string written[2];
  for (const bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "rewritten since the load" : "untouched");
    WriteFile(Path(), loaded);
    std::unique_ptr<Item> item = Open();
    // The added declaration and line breaks change the bytes but no entry, so the comparison with
    // the loaded bytes fails and the full merge runs with a theirs equal to the base.
    if (rewritten) WriteFile(Path(), "<?xml version=\"1.0\"?>\n" + loaded + "\n");
    Set(*item, u"b", u"changed");
    Remove(*item, u"c");
    Set(*item, u"0", u"added");
    item.reset();
    written[rewritten] = ReadAll(Path());
  }
  EXPECT_EQ(written[0], written[1]);
  // Two equal outputs could both be wrong, so the content is checked as well: a kept, b changed, c
  // deleted and 0 added.
  EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"0", "added"}, {"a", "1"}, {"b", "changed"}}));
}

// A document on disk that cannot be read must survive byte for byte, whether it was
// unreadable at the load or became so before the write-back.
TEST_F(FileItemTest, UnreadableDocumentIsKeptAsItIs) {
  const std::string garbage = "<registry name=\"K\"><value";
  struct Case {
    const char* what;
    bool spoilAfterLoad;
  };
  for (const Case c : {Case{"at the load", false}, Case{"at the write-back", true}}) {
    SCOPED_TRACE(c.what);
    // Garbage at the load sets keepFile_, and the release does not even try to write. An empty
    // file loads as a document to be written, so there the write-back starts and must stop when it
    // meets the garbage. That happens before the temporary file is created.
    WriteFile(Path(), c.spoilAfterLoad ? "" : garbage);
    std::unique_ptr<Item> item = Open();
    EXPECT_FALSE(item->CreateIterator()->IsValid());
    if (c.spoilAfterLoad) WriteFile(Path(), garbage);
    Set(*item, u"v", u"\"1\"");
    item.reset();
    EXPECT_EQ(ReadAll(Path()), garbage);
    EXPECT_FALSE(Exists(Path() + ".tmp"));
  }
}

TEST_F(FileItemTest, FailedWriteBackLeavesTheOldDocument) {
  struct Case {
    const char* what;
    std::function<void()> arm;
  };
  // Each fault stops the write-back at another step: the read during the merge, the owner while
  // the temporary file is created, the write, truncate and flush while it is filled, and the
  // rename at the commit. The document's own file is never written in place, so its bytes must be
  // the same after each.
  const Case cases[] = {
      {"full disk", [] { posix_calls_fault::FailAll<&posix_calls::Table::write>(ENOSPC); }},
      {"short write", [] { posix_calls_fault::FailNth<&posix_calls::Table::write>(1, EIO); }},
      {"reading the document on disk", [] { posix_calls_fault::FailAll<&posix_calls::Table::read>(EIO); }},
      {"flush", [] { posix_calls_fault::FailAll<&posix_calls::Table::fsync>(EIO); }},
      {"truncate", [] { posix_calls_fault::FailAll<&posix_calls::Table::ftruncate>(EIO); }},
      {"owner", [] { posix_calls_fault::FailAll<&posix_calls::Table::fchown>(EPERM); }},
      {"rename", [] { posix_calls_fault::FailAll<&posix_calls::Table::rename>(EIO); }},
  };
  {
    std::unique_ptr<Item> item = Open();
    Set(*item, u"old", u"\"1\"");
  }
  const std::string before = ReadAll(Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Item> item = Open();
    Set(*item, u"new", u"\"2\"");
    // Armed only after the load and the edit, so that the fault meets the write-back alone; a
    // failing load would set keepFile_ and the step under test would never run.
    c.arm();
    item.reset();
    posix_calls::RestoreAll();
    EXPECT_EQ(ReadAll(Path()), before);
  }
}

TEST_F(FileItemTest, TemporaryFileFollowsNoLinkAndKeepsTheDocumentsMode) {
  {
    std::unique_ptr<Item> item = Open();
    Set(*item, u"v", u"\"1\"");
  }
  // Differs from the 0644 given to new documents, so the check below can tell a copied mode from
  // the default one.
  ASSERT_EQ(chmod(Path().c_str(), 0600), 0);
  const std::string victim = dir_ / "victim";
  WriteFile(victim, "untouched");
  // Stands where the temporary file will be created. The write-back removes the link itself, not
  // its target, and then creates a new file with O_EXCL and O_NOFOLLOW.
  ASSERT_EQ(symlink(victim.c_str(), (Path() + ".tmp").c_str()), 0);
  {
    std::unique_ptr<Item> item = Open();
    Set(*item, u"v", u"\"2\"");
  }
  EXPECT_EQ(ReadAll(victim), "untouched");
  EXPECT_EQ(ModeOf(Path()) & 07777, 0600u);
  EXPECT_FALSE(Exists(Path() + ".tmp"));
  EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"v", "\"2\""}}));
}

TEST_F(FileItemTest, LoadGivesUpOnALockThatIsNeverReleased) {
  {
    std::unique_ptr<Item> item = Open();
    Set(*item, u"v", u"\"1\"");
  }
  const std::string before = ReadAll(Path());
  std::unique_ptr<CommonFileAccessor> holder = Accessor();
  std::unique_ptr<rio_file> locked;
  // Works as a foreign peer only because the locks of two opens exclude each other even within one
  // process.
  ASSERT_FALSE(holder->OpenExclusive(locked).Failed());
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<Item> item = Open();
  // Far above the 200 ms wait, yet low enough to fail if the factory ignored its argument and
  // waited the default 5000 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(item->CreateIterator()->IsValid());
  Set(*item, u"w", u"\"2\"");
  item.reset();
  locked.reset();
  EXPECT_EQ(ReadAll(Path()), before) << "a document that could not be read is not replaced";
}

// A reader that waited for the lock on a document a writer then replaced reads the
// replacement, not the file that is no longer at the path.
TEST_F(FileItemTest, ReaderFollowsAReplacedDocument) {
  WriteFile(Path(), "old");
  std::unique_ptr<CommonFileAccessor> writer = Accessor();
  std::unique_ptr<rio_file> locked;
  ASSERT_FALSE(writer->OpenExclusive(locked).Failed());
  std::string seen;
  std::thread reader([&] {
    std::unique_ptr<ri_file> file;
    // A failure here leaves only the lambda; seen then stays empty and the last check reports it.
    ASSERT_FALSE(Accessor()->OpenShared(file).Failed());
    char buffer[16] = {};
    uint64_t count = 0;
    file->Read(buffer, sizeof buffer, count);
    seen.assign(buffer, count);
  });
  // Lets the reader open the old file and start waiting, well inside its 200 ms limit. If the
  // thread starts later than that, it opens the replacement at once and the test still passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  WriteFile(dir_ / "replacement", "new");
  ASSERT_EQ(rename((dir_ / "replacement").c_str(), Path().c_str()), 0);
  // Must come after the rename. Released earlier, the lock could go to the reader while the old
  // file is still at the path, and it would rightly read "old".
  locked.reset();
  reader.join();
  EXPECT_EQ(seen, "new");
}

// Processes that write one document at once lose nothing, and a reader that takes no
// lock always finds a whole document at the path, as libxml2 reads it.
TEST_F(FileItemTest, ConcurrentProcessesLoseNoValue) {
  constexpr int kProcesses = 8;
  constexpr int kValuesEach = 200;
  { std::unique_ptr<Item> create = Open(); }
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A release reports no failure, so a writer that ran out of time would lose its value
      // silently. The wait must outlast the contention of all eight processes.
      FileItemFactory factory(std::chrono::seconds(60));
      for (int v = 0; v < kValuesEach; ++v) {
        std::unique_ptr<Item> item;
        if (factory.Open(std::make_unique<posix_dir>(dir_.path()), u"K.config", u"K", item).Failed()) _exit(1);
        // Names such as p3v17 are unique across the processes, so every lost update shows as a
        // missing value in the final count of 8 * 200 = 1600.
        Set(*item, FromUtf8("p" + std::to_string(p) + "v" + std::to_string(v)), u"\"1\"");
      }
      // Unlike a return, _exit runs no destructors, so a child cannot clean up the test directory
      // the others still use.
      _exit(0);
    }
    children.push_back(child);
  }
  int samples = 0, running = kProcesses;
  while (running > 0) {
    // Another parser than our own, so that a fault shared by our writer and reader
    // cannot hide a damaged file.
    const std::string bytes = ReadAll(Path());
    xmlDocPtr sample = xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(sample, nullptr) << "sample " << samples << ": " << bytes;
    const xmlNode* root = xmlDocGetRootElement(sample);
    const bool isRegistry = root != nullptr && xmlStrEqual(root->name, BAD_CAST "registry");
    xmlFreeDoc(sample);
    ASSERT_TRUE(isRegistry) << "sample " << samples << ": " << bytes;
    ++samples;
    for (pid_t& child : children) {
      int status = 0;
      // WNOHANG keeps the sampling going while children run. A reaped child is set to 0 and
      // skipped, as waitpid would take 0 to mean any child of the process group.
      if (child != 0 && waitpid(child, &status, WNOHANG) == child) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        child = 0;
        --running;
      }
    }
  }
  EXPECT_EQ(Values().size(), size_t{kProcesses * kValuesEach});
}

// A writer killed at any moment of its write-back leaves a whole document holding
// the value, old or new, and the next writer clears the temporary file it left.
TEST_F(FileItemTest, WriterKilledDuringWriteBackLeavesAWholeDocument) {
  constexpr int kKills = 200;
  {
    std::unique_ptr<Item> item = Open();
    Set(*item, u"v", u"\"0\"");
  }
  // The fixed seed repeats the same delays in each run; where in the write-back a kill lands still
  // depends on scheduling.
  std::mt19937 random(20261224);
  std::uniform_int_distribution<int> delayMicros(0, 3000);
  // The counter hides the function of the same name, so the call below needs its leading ::.
  for (int kill = 0; kill < kKills; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FileItemFactory factory(std::chrono::seconds(60));
      // Has no end of its own: the child leaves only by the signal or by _exit after a failed
      // open, which the WIFSIGNALED check tells apart.
      for (int n = 1;; ++n) {
        std::unique_ptr<Item> item;
        if (factory.Open(std::make_unique<posix_dir>(dir_.path()), u"K.config", u"K", item).Failed()) _exit(1);
        Set(*item, u"v", FromUtf8("\"" + std::to_string(n) + "\""));
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting also makes sure that the child and its locks are gone before Values() opens the
    // document with its short wait.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
    const std::map<std::string, std::string> values = Values();
    // The number in the value is not checked, since the old and the new one are both right. An
    // empty map would mean a lost or damaged document.
    ASSERT_EQ(values.size(), 1u) << "after kill " << kill;
    ASSERT_EQ(values.begin()->first, "v");
  }
}

}  // namespace
}  // namespace Common::Registry
