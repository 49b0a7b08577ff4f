// The POSIX directory iterators on real entries: listing with types, sizes, times and
// link targets, the end of a directory, self iterators, identifiers, names that are
// not valid in the locale, and entries that vanish under the iterator.
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <map>
#include <memory>
#include <string>

#include "core/file/unix/posix_calls_fault.h"
#include "core/file/unix/posix_dir.h"
#include "core/file/unix/posix_dir_test_support.h"

namespace {

using namespace posix_dir_test;
using Iterator = std::unique_ptr<i_dir::iterator>;

// Runs during static initialisation, before the tests. A host without this locale gives null here,
// and SetUp then fails each test instead of running it under other conversion rules.
const bool kUtf8Locale = setlocale(LC_ALL, "C.UTF-8") != nullptr;

// A copy of what the iterator answered for one entry, kept so that it can be checked after the
// iterator has moved on. hasLinkTarget tells a null target apart from an empty one.
struct Seen {
  uint32_t type = 0;
  uint64_t size = 0;
  int64_t modified = 0;
  std::u16string linkTarget;
  bool hasLinkTarget = false;
  uint64_t links = 0;
  uint64_t fileId = 0;
  bool hidden = false;
};

// Walks from the current entry until an error is pending and leaves that error in place, so the
// caller can tell the end of the directory (0x40002) from a real failure. The names are the keys,
// so a name listed twice would show as one entry.
std::map<std::u16string, Seen> List(i_dir::iterator& it) {
  std::map<std::u16string, Seen> seen;
  for (; !it.ErrorPending(); it.Next()) {
    Seen s;
    s.type = it.GetType();
    s.size = it.GetSize();
    s.modified = it.GetModifyTime();
    // Null means the entry is not a link. It must be tested first, because a string cannot be
    // assigned from a null pointer.
    const char16_t* target = it.GetSymLinkTarget();
    s.hasLinkTarget = target != nullptr;
    if (target != nullptr) s.linkTarget = target;
    s.links = it.GetLinkCount();
    s.fileId = it.GetFileId();
    s.hidden = it.IsHidden();
    seen[it.GetName()] = s;
  }
  return seen;
}

// UTIME_OMIT keeps the access time, and AT_SYMLINK_NOFOLLOW stamps a link itself instead of its
// target. A failing ASSERT_EQ leaves only this helper, not the test that called it.
void SetModified(const std::string& path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Uses lstat so that a link gives its own number. A path that cannot be described gives 0.
ino_t InodeOf(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

// Each test gets a fresh temporary directory and a posix_dir on it. dir_ is declared after tmp_
// and is therefore destroyed first.
class PosixDirIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kUtf8Locale);
    dir_ = std::make_unique<posix_dir>(tmp_.path());
  }
  // Runs even when a fatal assertion ended the test early, so a replaced system call cannot reach
  // the next test.
  void TearDown() override { posix_calls::RestoreAll(); }
  TempDir tmp_;
  std::unique_ptr<posix_dir> dir_;
};

// Makes one entry of each kind and checks the type numbers: 0 regular file, 1 character device, 3
// FIFO, 4 socket, 5 symbolic link, 128 directory. Block devices (2) are checked in the next test.
TEST_F(PosixDirIteratorTest, ListsEveryKindOfEntry) {
  WriteFile(tmp_ / "file", "12345");
  // An ordinary name that merely begins with two dots. It would be lost if the listing skipped "."
  // and ".." by prefix instead of by the whole name.
  WriteFile(tmp_ / "..data", "");
  WriteFile(tmp_ / ".hidden", "");
  ASSERT_EQ(mkdir((tmp_ / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("target", (tmp_ / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((tmp_ / "fifo").c_str(), 0644), 0);
  // Making a device node needs root, so the number of expected entries depends on the user.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod((tmp_ / "null").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
  }
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = tmp_ / "sock";
  // sun_path is a small fixed array. The strict comparison leaves room for the terminator that
  // strcpy writes.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing the socket does not remove the name that bind created, so the entry is still there to
  // be listed.
  close(sock);
  // 1700000000 s and 250000000 ns must come back as 1700000000250 ms.
  SetModified(tmp_ / "file", 1700000000, 250000000);
  // The nanoseconds count forward from the second, also before 1970: -2 s + 0.5 s is -1.5 s, or
  // -1500 ms.
  SetModified(tmp_ / "link", -2, 500000000);  // before 1970

  Iterator it(dir_->GetIterator());
  ASSERT_TRUE(it);
  EXPECT_FALSE(dir_->ErrorPending());
  std::map<std::u16string, Seen> seen = List(*it);
  // The end is reported as a pending error. The last two values pin the function and line recorded
  // as its location.
  EXPECT_TRUE(HasFileError(it->GetError(), {0x40002, "The end of the file has been reached.",
                                            kPosix, "Next", 1987}));

  EXPECT_EQ(seen.count(u"."), 0u);
  EXPECT_EQ(seen.count(u".."), 0u);
  // Counted before the lookups below, since operator[] inserts a name that is missing. file,
  // ..data, .hidden, sub, link, fifo and sock make 7, and null is the eighth for root.
  EXPECT_EQ(seen.size(), root ? 8u : 7u);

  const Seen& file = seen[u"file"];
  EXPECT_EQ(file.type, 0u);
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.modified, 1700000000250);
  EXPECT_FALSE(file.hasLinkTarget);
  EXPECT_EQ(file.links, 1u);
  EXPECT_EQ(file.fileId, InodeOf(tmp_ / "file"));
  EXPECT_FALSE(file.hidden);

  // A link is described, not followed: its own type, size and time.
  const Seen& link = seen[u"link"];
  EXPECT_EQ(link.type, 5u);
  // The size of a link is the length of its text: "target" has 6 bytes.
  EXPECT_EQ(link.size, 6u);
  EXPECT_EQ(link.modified, -1500);
  ASSERT_TRUE(link.hasLinkTarget);
  EXPECT_EQ(link.linkTarget, u"target");

  EXPECT_EQ(seen[u"sub"].type, 128u);
  // Expects the usual count for a directory without subdirectories: its name in the parent and its
  // own "." entry.
  EXPECT_EQ(seen[u"sub"].links, 2u);
  EXPECT_EQ(seen[u"fifo"].type, 3u);
  EXPECT_EQ(seen[u"sock"].type, 4u);
  if (root) {
    EXPECT_EQ(seen[u"null"].type, 1u);
  }
  EXPECT_TRUE(seen.count(u"..data"));
  EXPECT_TRUE(seen[u"..data"].hidden);
  EXPECT_TRUE(seen[u".hidden"].hidden);
}

// Takes the expected values from a direct lstat before iterating. Nothing changes the file in
// between, so even its times must match exactly.
TEST_F(PosixDirIteratorTest, AnswersTheRemainingQueriesFromLstat) {
  WriteFile(tmp_ / "f", std::string(10000, 'x'));
  ASSERT_EQ(chmod((tmp_ / "f").c_str(), 0640), 0);
  if (geteuid() == 0) {
    // Major and minor differ, so that swapping them would be noticed.
    ASSERT_EQ(mknod((tmp_ / "dev").c_str(), S_IFBLK | 0600, makedev(7, 9)), 0);
  }
  struct stat s {};
  ASSERT_EQ(lstat((tmp_ / "f").c_str(), &s), 0);

  Iterator it(dir_->GetIterator());
  ASSERT_TRUE(it);
  for (; !it->ErrorPending(); it->Next()) {
    const std::u16string name = it->GetName();
    if (name == u"f") {
      EXPECT_EQ(it->GetUnixMode(), s.st_mode);
      EXPECT_EQ(it->GetUnixOwner(), s.st_uid);
      EXPECT_EQ(it->GetUnixGroup(), s.st_gid);
      // st_blocks counts units of 512 bytes, whatever block size the file system uses.
      EXPECT_EQ(it->GetAllocatedSize(), static_cast<uint64_t>(s.st_blocks) * 512);
      // Whole milliseconds, with the rest cut off: 5 s and 123456789 ns would give 5123.
      EXPECT_EQ(it->GetAccessTime(), s.st_atim.tv_sec * 1000 + s.st_atim.tv_nsec / 1000000);
      EXPECT_EQ(it->GetChangeTime(), s.st_ctim.tv_sec * 1000 + s.st_ctim.tv_nsec / 1000000);
      EXPECT_EQ(it->GetExtraTime(), 0);
      EXPECT_EQ(std::u16string(it->GetAltName()), u"f");
    } else {
      EXPECT_EQ(name, u"dev");
      EXPECT_EQ(it->GetType(), 2u);
      EXPECT_EQ(it->GetDeviceMajor(), 7u);
      EXPECT_EQ(it->GetDeviceMinor(), 9u);
    }
  }
}

// Getting the iterator succeeds and leaves no error on the directory. The end is pending on the
// iterator itself from the start, so a loop on ErrorPending runs zero times.
TEST_F(PosixDirIteratorTest, AnEmptyDirectoryStartsAtItsEnd) {
  Iterator it(dir_->GetIterator());
  ASSERT_TRUE(it);
  EXPECT_FALSE(dir_->ErrorPending());
  EXPECT_TRUE(HasFileError(it->GetError(), {0x40002, "The end of the file has been reached.",
                                            kPosix, "Next", 1987}));
  EXPECT_EQ(ParamOf(it->GetError(), "path"), tmp_.path() + "/");
  // Queries give their failure values and leave the end in place.
  EXPECT_EQ(std::u16string(it->GetName()), u"");
  EXPECT_EQ(it->GetSize(), 0u);
  EXPECT_EQ(it->GetAllocatedSize(), 0u);
  // 0 is also the type of a regular file, so only the pending error tells a caller that there is
  // no entry here.
  EXPECT_EQ(it->GetType(), 0u);
  EXPECT_EQ(it->GetUnixMode(), UINT32_MAX);
  EXPECT_EQ(it->GetLinkCount(), 1u);
  EXPECT_TRUE(it->IsHidden());
  EXPECT_EQ(it->GetIdentifier(), nullptr);
  EXPECT_EQ(it->GetSymLinkTarget(), nullptr);
  EXPECT_EQ(it->GetError().Code(), 0x40002u);
  // Moving on at the end keeps the same error.
  it->Next();
  EXPECT_EQ(it->GetError().Code(), 0x40002u);
}

// The directory object is destroyed before the first query, so name and type must come from what
// the iterator holds itself.
TEST_F(PosixDirIteratorTest, IteratorsOutliveTheirDirectory) {
  WriteFile(tmp_ / "a", "");
  Iterator it(dir_->GetIterator());
  dir_.reset();
  ASSERT_TRUE(it);
  EXPECT_EQ(std::u16string(it->GetName()), u"a");
  EXPECT_EQ(it->GetType(), 0u);
  EXPECT_FALSE(it->ErrorPending());
}

// Such an iterator stands on a single entry. Its Next reports 0x4000e, not the end 0x40002, so a
// loop stops after one entry but with a different code.
TEST_F(PosixDirIteratorTest, SelfIteratorsDescribeOnePath) {
  WriteFile(tmp_ / "f", "abc");
  Iterator named(dir_->GetIterator(u"f"));
  ASSERT_TRUE(named);
  EXPECT_FALSE(dir_->ErrorPending());
  EXPECT_EQ(std::u16string(named->GetName()), u"f");
  EXPECT_EQ(named->GetSize(), 3u);
  named->Next();
  EXPECT_TRUE(HasFileError(named->GetError(),
                           {0x4000e, "The operation is not supported.", kPosix, "Next", 2008}));

  Iterator self(dir_->GetSelfIterator());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->GetType(), 128u);
  // The part after the last slash. This relies on the temporary path having no slash at its end.
  const std::string leaf = tmp_.path().substr(tmp_.path().rfind('/') + 1);
  EXPECT_EQ(std::u16string(self->GetName()), Wide(leaf));

  posix_dir root("/");
  Iterator top(root.GetSelfIterator());
  ASSERT_TRUE(top);
  // The root has no last component, so the separator itself serves as its name, and it does not
  // count as hidden.
  EXPECT_EQ(std::u16string(top->GetName()), u"/");
  EXPECT_EQ(top->GetType(), 128u);
  EXPECT_FALSE(top->IsHidden());

  // There is no iterator to carry the error when none is returned, so it is found on the
  // directory.
  EXPECT_EQ(dir_->GetIterator(u"missing"), nullptr);
  EXPECT_TRUE(HasFileError(dir_->GetError(), {0x40011, "The specified file does not exist.",
                                              kPosix, "DoStat", 1683}));
  EXPECT_EQ(ParamOf(dir_->GetError(), "path"), tmp_ / "missing");
}

TEST_F(PosixDirIteratorTest, IdentifiersFindTheirEntryAgain) {
  WriteFile(tmp_ / "f", "content");
  ASSERT_EQ(mkdir((tmp_ / "sub").c_str(), 0755), 0);
  WriteFile(tmp_ / "sub/inner", "");
  Iterator it(dir_->GetIterator());
  ASSERT_TRUE(it);
  std::map<std::u16string, std::unique_ptr<file_identifier>> ids;
  // The caller owns each identifier. They stay usable after the iterator has moved past their
  // entries.
  for (; !it->ErrorPending(); it->Next()) ids[it->GetName()].reset(it->GetIdentifier());
  ASSERT_EQ(ids.size(), 2u);

  Iterator described(dir_->GetIterator(ids[u"f"].get()));
  ASSERT_TRUE(described);
  EXPECT_EQ(described->GetSize(), 7u);
  std::unique_ptr<ri_file> file(dir_->OpenForRead(ids[u"f"].get(), false));
  ASSERT_TRUE(file);
  char buf[7];
  EXPECT_EQ(file->Read(buf, 7), 7u);

  std::unique_ptr<posix_dir> sub(dir_->OpenDir(ids[u"sub"].get()));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->Path(), tmp_ / "sub");
  EXPECT_LT(dir_->CompareIdentifiers(ids[u"f"].get(), ids[u"sub"].get()), 0);

  // An identifier without a raw name is refused even though its display name "f" exists: there is
  // no falling back to the display name.
  the_identifier noRaw(u"f", nullptr, 0);
  EXPECT_EQ(dir_->GetIterator(&noRaw), nullptr);
  EXPECT_TRUE(HasFileError(dir_->GetError(), {0x40007, "Error occurred while opening the file.",
                                              kPosix, "GetIterator", 1025}));
  EXPECT_EQ(dir_->OpenForRead(&noRaw, false), nullptr);
  EXPECT_TRUE(HasFileError(dir_->GetError(), {0x40007, "Error occurred while opening the file.",
                                              kPosix, "GetPath", 1090}));
}

// An iterator can name the entry to open, but only while it stands on one. At the end the open
// fails and the error goes to the directory.
TEST_F(PosixDirIteratorTest, OpensTheEntryAnIteratorStandsOn) {
  WriteFile(tmp_ / "only", "x");
  Iterator it(dir_->GetIterator());
  ASSERT_TRUE(it);
  std::unique_ptr<ro_file> writer(dir_->OpenForWrite(it.get(), true));
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->Write("yz", 2), 2u);
  writer.reset();
  it->Next();
  ASSERT_TRUE(it->ErrorPending());
  EXPECT_EQ(dir_->OpenForRead(it.get(), false), nullptr);
  EXPECT_TRUE(HasFileError(dir_->GetError(), {0x40007, "Error occurred while opening the file.",
                                              kPosix, "GetPath", 1076}));
}

// A name that is not UTF-8 travels as escape units and finds its file again.
TEST_F(PosixDirIteratorTest, UndecodableNamesRoundTrip) {
  // The byte E9 alone is not valid UTF-8, while C3 A9 is the same letter encoded properly. Both
  // names exist side by side and must not be mixed up.
  WriteFile(tmp_ / "caf\xE9", "latin");
  WriteFile(tmp_ / "caf\xC3\xA9", "utf8");
  Iterator it(dir_->GetIterator());
  ASSERT_TRUE(it);
  std::map<std::u16string, std::u16string> names;
  for (; !it->ErrorPending(); it->Next()) names[it->GetName()] = it->GetName();
  ASSERT_EQ(names.size(), 2u);
  // The undecodable byte is added to 0xF800: 0xF800 + 0xE9 = 0xF8E9.
  EXPECT_TRUE(names.count(u"caf\uF8E9"));
  EXPECT_TRUE(names.count(u"caf\u00E9"));

  std::unique_ptr<ri_file> file(dir_->OpenForRead(u"caf\uF8E9", false));
  ASSERT_TRUE(file);
  char buf[5];
  EXPECT_EQ(file->Read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "latin");
  file.reset();
  // The escaped name must turn back into the single byte E9 and remove just that file, not its
  // UTF-8 neighbour.
  dir_->Remove(u"caf\uF8E9");
  EXPECT_FALSE(dir_->ErrorPending());
  EXPECT_FALSE(Exists(tmp_ / "caf\xE9"));
  EXPECT_TRUE(Exists(tmp_ / "caf\xC3\xA9"));
}

TEST_F(PosixDirIteratorTest, AVanishedEntryStopsTheIterator) {
  // The entry goes away for real, or its lstat fails as if it had.
  for (const bool injected : {false, true}) {
    SCOPED_TRACE(injected ? "lstat fails" : "entry removed");
    WriteFile(tmp_ / "gone", "");
    // Created before the failure is set up, so the first name has already been read and only the
    // later status query can fail.
    Iterator it(dir_->GetIterator());
    ASSERT_TRUE(it);
    if (injected)
      posix_calls_fault::FailAll<&posix_calls::Table::fstatat>(ENOENT);
    else
      ASSERT_EQ(unlink((tmp_ / "gone").c_str()), 0);
    // The status is read at the query, not when the iterator reached the entry, which is why the
    // loss shows up here.
    EXPECT_EQ(it->GetSize(), 0u);
    EXPECT_TRUE(HasFileError(it->GetError(), {0x40011, "The specified file does not exist.",
                                              kPosix, "DoStat", 1683}));
    // While the error is pending the entry queries give their failure values, not
    // what the name read before would say.
    EXPECT_TRUE(it->IsHidden());
    EXPECT_EQ(std::u16string(it->GetName()), u"");
    EXPECT_EQ(std::unique_ptr<file_identifier>(it->GetIdentifier()), nullptr);
    posix_calls::RestoreAll();
    // Next does nothing while an error is pending. After ClearError the iterator still stands on
    // "gone", and only the following Next reaches the end.
    it->Next();
    EXPECT_EQ(it->GetError().Code(), 0x40011u);
    it->ClearError();
    EXPECT_EQ(std::u16string(it->GetName()), u"gone");
    it->Next();
    EXPECT_EQ(it->GetError().Code(), 0x40002u);
    // Only the injected pass still has the file. In the other one this call fails, and its result
    // is ignored.
    unlink((tmp_ / "gone").c_str());
  }
}

// The descriptor of the open directory stream on path (the newest one), or -1.
int StreamDescriptorOf(const std::string& path) {
  int found = -1;
  DIR* fds = opendir("/proc/self/fd");
  while (dirent* e = readdir(fds)) {
    // readlink writes no terminator. The zeroed buffer and the one byte held back supply it.
    char target[4096] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    // "." and ".." are not links, so readlink fails on them and they drop out here.
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && path == target)
      found = std::max(found, atoi(e->d_name));
  }
  closedir(fds);
  return found;
}

TEST_F(PosixDirIteratorTest, DirectoryStreamsAreCloseOnExec) {
  Iterator it(dir_->GetIterator());
  ASSERT_TRUE(it);
  // The kernel shows the resolved path of a descriptor, so the match needs a temporary path
  // without symbolic links in it.
  const int streamFd = StreamDescriptorOf(tmp_.path());
  ASSERT_GE(streamFd, 0);
  EXPECT_NE(fcntl(streamFd, F_GETFD) & FD_CLOEXEC, 0);
}

// A read failure must give 0x40001 with its errno, not the end code 0x40002, or a caller would
// take a partial listing for a complete one.
TEST_F(PosixDirIteratorTest, AFailingReadIsNotTheEnd) {
  WriteFile(tmp_ / "a", "");
  Iterator it(dir_->GetIterator());
  ASSERT_TRUE(it);
  // The stream's descriptor now refers to something that cannot be listed.
  const int streamFd = StreamDescriptorOf(tmp_.path());
  ASSERT_GE(streamFd, 0);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // dup2 replaces the file behind the same descriptor number, so the open stream reads from
  // /dev/null without noticing. Entries already buffered may still come out first, hence the loop
  // below.
  ASSERT_EQ(dup2(devNull, streamFd), streamFd);
  close(devNull);
  while (!it->ErrorPending()) it->Next();
  EXPECT_TRUE(HasFileError(it->GetError(), {0x40001, "Error occurred while reading the file.",
                                            kPosix, "Next", 1987}));
  EXPECT_EQ(PosixCause(it->GetError()), ENOTDIR);
}

TEST_F(PosixDirIteratorTest, LinkTargetStaysValidForTheEntry) {
  ASSERT_EQ(symlink("first", (tmp_ / "link").c_str()), 0);
  Iterator it(dir_->GetIterator());  // every query re-reads the entry
  ASSERT_TRUE(it);
  const char16_t* target = it->GetSymLinkTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(it->GetSize(), 5u);
  // The same pointer must come back, so the size query in between has neither freed nor replaced
  // the text.
  EXPECT_EQ(it->GetSymLinkTarget(), target);
  EXPECT_EQ(std::u16string(target), u"first");
}

}  // namespace
