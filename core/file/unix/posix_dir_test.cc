// posix_dir on real files in a temporary directory: opening and creating, name
// resolution, entry changes (links, device nodes, FIFOs, permissions, owner),
// unconvertible names, comparison, special locations, volume size, the IOCTLs, the
// working directory, denied access as an unprivileged user, and a fault table (errno
// in, code and text out) that must not leak descriptors.
#include "core/file/unix/posix_dir.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/file/unix/fs_types.h"
#include "core/file/unix/posix_calls_fault.h"
#include "core/file/unix/posix_dir_test_support.h"

namespace {

using namespace posix_dir_test;
using Dir = std::unique_ptr<posix_dir>;

// Names are UTF-8 whatever the locale; these tests run in a UTF-8 one, as most hosts do.
const bool kUtf8Locale = setlocale(LC_ALL, "C.UTF-8") != nullptr;

// A 16-bit name with no form in any code set.
constexpr char16_t kLoneSurrogate[] = u"bad\xD800name";

// Sets the modification time to a whole second, keeps the access time, and stamps a link itself
// rather than its target.
void SetModifiedSeconds(const std::string& path, time_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Gives each test a fresh temporary directory with a posix_dir on it, and puts back replaced
// system calls afterwards, even if a fatal assertion ended the test.
class PosixDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kUtf8Locale);
    dir_ = std::make_unique<posix_dir>(tmp_.path());
  }
  void TearDown() override { posix_calls::RestoreAll(); }

  // Returns at most 64 bytes of the file's content. If the open fails it returns the error text in
  // angle brackets, so that the caller's comparison fails and prints the reason. The file is
  // closed on return and holds no lock afterwards.
  std::string ReadVia(rio_dir& dir, const char16_t* name) {
    std::unique_ptr<ri_file> file(dir.OpenForRead(name, false));
    if (!file) return "<" + Common::ToUtf8(dir.GetError().Text()) + ">";
    char buf[64];
    uint64_t n = 0;
    file->Read(buf, sizeof buf, n);
    return std::string(buf, n);
  }

  // Declared before dir_, so the directory object is destroyed before the temporary directory.
  TempDir tmp_;
  Dir dir_;
};

// --- files ---

TEST_F(PosixDirTest, CreatesOpensAndSharesFiles) {
  std::unique_ptr<rio_file> created(dir_->Create(u"f", false, nullptr));
  ASSERT_TRUE(created);
  EXPECT_FALSE(dir_->ErrorPending());
  created->Write("hello", 5);
  // Null rights lead to mode 0644. The mask 07777 drops the file type bits and keeps the
  // permissions.
  EXPECT_EQ(ModeOf(tmp_ / "f") & 07777, 0644u);

  // The creator holds the file exclusively until it lets go.
  EXPECT_EQ(dir_->OpenForRead(u"f", false), nullptr);
  EXPECT_TRUE(HasFileError(dir_->GetError(),
                           {0x40014, "Access to the file is denied.", kPosix, "Open", 708}));
  // The file must be let go here, or ReadVia would be refused as the open above was.
  created.reset();
  EXPECT_EQ(ReadVia(*dir_, u"f"), "hello");

  access_rights rights{0, 0600};
  std::unique_ptr<rio_file> secret(dir_->Create(u"secret", true, &rights));
  ASSERT_TRUE(secret);
  EXPECT_EQ(ModeOf(tmp_ / "secret") & 07777, 0600u);

  std::unique_ptr<ro_file> writer(dir_->OpenForWrite(u"f", false));
  ASSERT_TRUE(writer);
  // Opening for writing must not truncate: one byte written over "hello" gives "Jello", which the
  // read below checks.
  writer->Write("J", 1);
  writer.reset();
  std::unique_ptr<rio_file> both(dir_->OpenForReadWrite(u"f", true));
  ASSERT_TRUE(both);
  char buf[5];
  EXPECT_EQ(both->Read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "Jello");
}

// The file is written after its directory object is gone, so it must not depend on that object.
TEST_F(PosixDirTest, FilesOutliveTheirDirectory) {
  std::unique_ptr<rio_file> file(dir_->Create(u"f", true, nullptr));
  dir_.reset();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Write("abc", 3), 3u);
  EXPECT_FALSE(file->ErrorPending());
}

// The error carries the joined path and the errno as well as its code, so a caller can see which
// file was meant and why the system refused.
TEST_F(PosixDirTest, OpeningAMissingFileSaysItDoesNotExist) {
  EXPECT_EQ(dir_->OpenForRead(u"missing", false), nullptr);
  EXPECT_TRUE(HasFileError(dir_->GetError(),
                           {0x40011, "The specified file does not exist.", kPosix, "Open", 671}));
  EXPECT_EQ(ParamOf(dir_->GetError(), "path"), tmp_ / "missing");
  EXPECT_EQ(PosixCause(dir_->GetError()), ENOENT);
}

// The creating error, with the failure of the open step as its cause.
testing::AssertionResult IsCreateErrorCausedBy(const Common::Error& error, uint32_t causeCode) {
  testing::AssertionResult outer = HasFileError(
      error, {0x4000a, "Error occurred while creating the file.", kPosix, "Create", 810});
  // A mismatch returns here, before the record is looked up for its cause.
  if (!outer) return outer;
  const Common::ErrorRecord* cause = error.First()->cause;
  if (cause == nullptr) return testing::AssertionFailure() << "no cause";
  if (cause->code != causeCode || cause->location.line != 671)
    return testing::AssertionFailure() << "cause 0x" << std::hex << cause->code << std::dec << " at "
                                       << cause->location.line;
  return testing::AssertionSuccess();
}

// Whatever goes wrong in the open step, Create reports 0x4000a on the outside and keeps the
// specific code, such as 0x40011 for a missing directory, in the cause.
TEST_F(PosixDirTest, CreateWrapsEveryOpenFailure) {
  WriteFile(tmp_ / "plain", "");
  ASSERT_EQ(mkdir((tmp_ / "sub").c_str(), 0755), 0);
  struct Case {
    const char16_t* name;
    uint32_t cause;
  };
  const Case cases[] = {
      {u"plain/x", 0x40007},    // a regular file used as a directory (ENOTDIR)
      {u"missing/x", 0x40011},  // a missing directory (ENOENT)
      {u"sub", 0x40007},        // a directory (EISDIR)
  };
  for (const Case& c : cases) {
    // The unique_ptr frees the file if Create succeeds against expectation.
    EXPECT_EQ(std::unique_ptr<rio_file>(dir_->Create(c.name, false, nullptr)), nullptr);
    EXPECT_TRUE(IsCreateErrorCausedBy(dir_->GetError(), c.cause)) << Common::ToUtf8(c.name);
  }
  // A name without a form in the code set fails in the open step too.
  EXPECT_EQ(dir_->Create(u"\xD800", false, nullptr), nullptr);
  EXPECT_TRUE(IsCreateErrorCausedBy(dir_->GetError(), 0x40007));
}

// --- names ---

TEST_F(PosixDirTest, NamesMayBeRelativeOrAbsolutePaths) {
  ASSERT_EQ(mkdir((tmp_ / "a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tmp_ / "a/b").c_str(), 0755), 0);
  WriteFile(tmp_ / "a/x", "");
  WriteFile(tmp_ / "abs", "");
  posix_dir inner(tmp_ / "a/b");

  // The name is resolved against the directory: a/b/../x is a/x.
  inner.Remove(u"../x");
  EXPECT_FALSE(inner.ErrorPending());
  EXPECT_FALSE(Exists(tmp_ / "a/x"));

  // A name that begins with a slash replaces the directory's own path instead of being appended to
  // it.
  inner.Remove(Wide(tmp_ / "abs").c_str());
  EXPECT_FALSE(inner.ErrorPending());
  EXPECT_FALSE(Exists(tmp_ / "abs"));

  // Leading "./", doubled slashes and slashes at the end make no difference: this creates a/b/c.
  inner.CreateDir(u".//c///", nullptr);
  EXPECT_FALSE(inner.ErrorPending());
  EXPECT_TRUE(Exists(tmp_ / "a/b/c"));
}

// Opening a directory only builds the object, so a missing one is no error yet. The failure comes
// with the first real access and lands on the new object, not on the one that opened it.
TEST_F(PosixDirTest, OpenDirDoesNotTouchTheFileSystem) {
  Dir missing(dir_->OpenDir(u"nowhere"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(dir_->ErrorPending());
  EXPECT_EQ(missing->Path(), tmp_ / "nowhere");
  EXPECT_EQ(missing->GetIterator(), nullptr);
  EXPECT_TRUE(HasFileError(missing->GetError(), {0x40011, "The specified file does not exist.",
                                                 kPosix, "GetIterator", 983}));
}

// The pointer is passed by reference and moved forward within the same string. "a/b/leaf" gives
// the directory a/b and leaves the pointer at "leaf". Neither directory has to exist.
TEST_F(PosixDirTest, OpenParentDirSplitsOffTheLastComponent) {
  const char16_t* path = u"a/b/leaf";
  Dir parent(dir_->OpenParentDir(path));
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->Path(), tmp_ / "a/b");
  EXPECT_EQ(std::u16string(path), u"leaf");

  const char16_t* const leafOnly = u"leaf";
  const char16_t* single = leafOnly;
  Dir same(dir_->OpenParentDir(single));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->Path(), tmp_.path());
  // Compares the pointers, not the text: without a separator the argument is left alone and the
  // directory returned has the same path.
  EXPECT_EQ(single, leafOnly);
}

// A name that the code set cannot represent must never turn into an operation on the
// directory itself.
TEST_F(PosixDirTest, UnconvertibleNamesFailWithoutTouchingTheDirectory) {
  // The directory is left empty on purpose. If a refused name became an empty one, RemoveDir would
  // then succeed on the directory itself, and the checks below would notice.
  ASSERT_EQ(mkdir((tmp_ / "empty").c_str(), 0755), 0);
  posix_dir empty(tmp_ / "empty");
  struct Case {
    const char* what;
    std::function<void()> run;
    ExpectedFileError error;
  };
  // In each case the bad name is the only reason to fail. In "Rename to", for instance, the source
  // ../empty is an existing directory. Passing 0 to SetUnixPermissions would show as a lost mode
  // if it reached the directory.
  const Case cases[] = {
      {"Remove", [&] { empty.Remove(kLoneSurrogate); },
       {0x40008, "Error occurred while deleting the file.", kPosix, "Remove", 906}},
      {"RemoveDir", [&] { empty.RemoveDir(kLoneSurrogate); },
       {0x40008, "Error occurred while deleting the file.", kPosix, "RemoveDir", 955}},
      {"Rename from", [&] { empty.Rename(kLoneSurrogate, u"../moved"); },
       {0x40009, "Error occurred while renaming the file.", kPosix, "Rename", 921}},
      {"Rename to", [&] { empty.Rename(u"../empty", kLoneSurrogate); },
       {0x40009, "Error occurred while renaming the file.", kPosix, "Rename", 921}},
      {"SetUnixPermissions", [&] { empty.SetUnixPermissions(kLoneSurrogate, 0); },
       {0x40007, "Error occurred while opening the file.", kPosix, "SetUnixPermissions", 1338}},
      {"OpenForRead", [&] { EXPECT_EQ(empty.OpenForRead(kLoneSurrogate, false), nullptr); },
       {0x40007, "Error occurred while opening the file.", kPosix, "Open", 671}},
      {"OpenDir", [&] { EXPECT_EQ(empty.OpenDir(kLoneSurrogate), nullptr); },
       {0x40007, "Error occurred while opening the file.", kPosix, "GetPath", 1076}},
      {"GetIterator", [&] { EXPECT_EQ(empty.GetIterator(kLoneSurrogate), nullptr); },
       {0x40007, "Error occurred while opening the file.", kPosix, "GetIterator", 1003}},
      {"CreateSymLink target", [&] { empty.CreateSymLink(u"link", kLoneSurrogate); },
       {0x4000a, "Error occurred while creating the file.", kPosix, "CreateSymLink", 1472}},
  };
  for (const Case& c : cases) {
    c.run();
    EXPECT_TRUE(HasFileError(empty.GetError(), c.error)) << c.what;
    // No joined path can be formed from such a name, so the error gives the directory and the name
    // as separate parameters.
    EXPECT_EQ(ParamOf(empty.GetError(), "path"), empty.Path()) << c.what;
    EXPECT_EQ(ParamOf(empty.GetError(), "name"), Common::ToUtf8(kLoneSurrogate)) << c.what;
    // Checked after each case, and fatally, because the later cases mean nothing once the
    // directory is gone.
    ASSERT_TRUE(Exists(empty.Path())) << c.what;
    EXPECT_EQ(ModeOf(empty.Path()) & 07777, 0755u) << c.what;
  }
  // A link text that cannot be converted must not leave a link behind.
  EXPECT_FALSE(Exists(tmp_ / "empty/link"));

  // Create reports a creation failure caused by the refused name.
  EXPECT_EQ(empty.Create(kLoneSurrogate, false, nullptr), nullptr);
  EXPECT_TRUE(HasFileError(empty.GetError(), {0x4000a, "Error occurred while creating the file.",
                                              kPosix, "Create", 810}));
}

// --- entries ---

TEST_F(PosixDirTest, RenamesAndRemovesEntries) {
  WriteFile(tmp_ / "old", "data");
  dir_->Rename(u"old", u"new");
  EXPECT_FALSE(dir_->ErrorPending());
  EXPECT_FALSE(Exists(tmp_ / "old"));
  EXPECT_EQ(ReadVia(*dir_, u"new"), "data");

  dir_->CreateDir(u"d", nullptr);
  EXPECT_FALSE(dir_->ErrorPending());
  EXPECT_EQ(ModeOf(tmp_ / "d") & 07777, 0755u);
  access_rights rights{0, 0700};
  dir_->CreateDir(u"d/private", &rights);
  EXPECT_EQ(ModeOf(tmp_ / "d/private") & 07777, 0700u);
  // The inner directory goes first, since a directory with entries cannot be removed. If this call
  // failed, the next one would fail too, so a single check covers both.
  dir_->RemoveDir(u"d/private");
  dir_->RemoveDir(u"d");
  EXPECT_FALSE(dir_->ErrorPending());
  EXPECT_FALSE(Exists(tmp_ / "d"));

  dir_->Remove(u"new");
  EXPECT_FALSE(dir_->ErrorPending());
  EXPECT_FALSE(Exists(tmp_ / "new"));
}

// A rename or hard link keeps the inode, and the attributes with it. Replacing either by a copy of
// the content would lose them.
TEST_F(PosixDirTest, RenameAndHardLinksKeepExtendedAttributes) {
  WriteFile(tmp_ / "f", "x");
  if (setxattr((tmp_ / "f").c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no user extended attributes on " << tmp_.path() << ": " << strerror(errno);
  dir_->Rename(u"f", u"g");
  // The new name comes first, the existing file second.
  dir_->CreateHardLink(u"h", u"g");
  EXPECT_FALSE(dir_->ErrorPending());
  for (const char* name : {"g", "h"}) {
    // The attribute is stored as 4 bytes without a terminator. The zeroed buffer supplies one for
    // the string comparison.
    char value[8] = {};
    EXPECT_EQ(getxattr((tmp_ / name).c_str(), "user.note", value, sizeof value), 4) << name;
    EXPECT_STREQ(value, "kept") << name;
  }
}

TEST_F(PosixDirTest, CreatesHardAndSymbolicLinks) {
  WriteFile(tmp_ / "f", "x");
  dir_->CreateHardLink(u"hard", u"f");
  EXPECT_FALSE(dir_->ErrorPending());
  struct stat a {}, b {};
  ASSERT_EQ(stat((tmp_ / "f").c_str(), &a), 0);
  ASSERT_EQ(stat((tmp_ / "hard").c_str(), &b), 0);
  // Same inode and a count of 2: a second name for one file, not a copy.
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(b.st_nlink, 2u);

  // The link text is stored as given, not resolved against the directory.
  dir_->CreateSymLink(u"soft", u"../elsewhere/caf\u00E9");
  EXPECT_FALSE(dir_->ErrorPending());
  // Zeroed because readlink does not terminate what it writes.
  char text[64] = {};
  ASSERT_GT(readlink((tmp_ / "soft").c_str(), text, sizeof text - 1), 0);
  EXPECT_STREQ(text, "../elsewhere/caf\xC3\xA9");

  dir_->CreateSymLink(u"soft", u"again");
  EXPECT_TRUE(HasFileError(dir_->GetError(), {0x40013, "The file (folder) already exists.", kPosix,
                                              "CreateSymLink", 1485}));
  // path1 is the new entry, joined with the directory. path2 is the link text exactly as given,
  // because it is never resolved.
  EXPECT_EQ(ParamOf(dir_->GetError(), "path1"), tmp_ / "soft");
  EXPECT_EQ(ParamOf(dir_->GetError(), "path2"), "again");

  dir_->CreateHardLink(u"hard2", u"missing");
  EXPECT_TRUE(HasFileError(dir_->GetError(), {0x40011, "The specified file does not exist.",
                                              kPosix, "CreateHardLink", 1456}));
  EXPECT_EQ(ParamOf(dir_->GetError(), "path1"), tmp_ / "hard2");
  // For a hard link both names are entries, so both are reported as joined paths.
  EXPECT_EQ(ParamOf(dir_->GetError(), "path2"), tmp_ / "missing");
}

// The type numbers are the ones the directory iterator reports: 0 regular, 1 character device, 2
// block device, 3 FIFO, 4 socket.
TEST_F(PosixDirTest, CreatesDeviceNodesFifosAndSockets) {
  if (geteuid() != 0) GTEST_SKIP() << "device nodes need root";
  struct Case {
    const char16_t* name;
    uint32_t type;
    mode_t format;
  };
  const Case cases[] = {
      {u"regular", 0, S_IFREG}, {u"null", 1, S_IFCHR}, {u"block", 2, S_IFBLK},
      {u"fifo", 3, S_IFIFO},    {u"sock", 4, S_IFSOCK},
  };
  for (const Case& c : cases) {
    // File-type bits in the permissions are ignored; the type decides.
    dir_->CreateDeviceNode(c.name, c.type, S_IFDIR | 0640, 1, 3);
    EXPECT_FALSE(dir_->ErrorPending()) << c.type;
    struct stat s {};
    ASSERT_EQ(lstat((tmp_ / Common::ToUtf8(c.name)).c_str(), &s), 0) << c.type;
    EXPECT_EQ(s.st_mode & S_IFMT, c.format) << c.type;
    EXPECT_EQ(s.st_mode & 07777, 0640u) << c.type;
    // Device numbers mean something only for character and block devices, so st_rdev is not
    // compared for the rest.
    if (c.format == S_IFCHR || c.format == S_IFBLK) {
      EXPECT_EQ(s.st_rdev, makedev(1, 3)) << c.type;
    }
  }
  dir_->CreateDeviceNode(u"link", 5, 0644, 0, 0);
  EXPECT_TRUE(HasFileError(dir_->GetError(), {0x4000a, "Error occurred while creating the file.",
                                              kPosix, "CreateDeviceNode", 1419}));
  EXPECT_FALSE(Exists(tmp_ / "link"));
}

TEST_F(PosixDirTest, PermissionsChangeEntriesButNeverLinkTargets) {
  WriteFile(tmp_ / "f", "");
  ASSERT_EQ(symlink("f", (tmp_ / "link").c_str()), 0);

  dir_->SetUnixPermissions(u"f", 0600);
  EXPECT_FALSE(dir_->ErrorPending());
  EXPECT_EQ(ModeOf(tmp_ / "f") & 07777, 0600u);

  access_rights rights{0, 0640};
  dir_->SetAccessRights(u"f", &rights);
  EXPECT_EQ(ModeOf(tmp_ / "f") & 07777, 0640u);

  // An ordinary chmod follows links and would give f the mode 0777. The call must fail as
  // unsupported, and f must stay at 0640.
  dir_->SetUnixPermissions(u"link", 0777);
  EXPECT_TRUE(HasFileError(dir_->GetError(), {0x4000e, "The operation is not supported.", kPosix,
                                              "SetUnixPermissions", 1346}));
  EXPECT_EQ(ModeOf(tmp_ / "f") & 07777, 0640u);

  // Null rights are an error here, unlike in Create and CreateDir, where they select the default
  // mode.
  dir_->SetAccessRights(u"f", nullptr);
  EXPECT_TRUE(dir_->ErrorPending());
  EXPECT_EQ(ModeOf(tmp_ / "f") & 07777, 0640u);
}

// Another process swaps a link in between the check and the change: the change must
// land on the entry itself or fail, never on the link's target.
TEST_F(PosixDirTest, LinkSwappedInIsNeverFollowed) {
  WriteFile(tmp_ / "victim", "");
  ASSERT_EQ(chmod((tmp_ / "victim").c_str(), 0600), 0);
  // Mode 0600 and time 1000 s are the marks to check at the end. The loop below tries to set 0644
  // and 5000 s, so a single change that went through the link would show.
  SetModifiedSeconds(tmp_ / "victim", 1000);
  WriteFile(tmp_ / "entry", "");
  ASSERT_EQ(symlink("victim", (tmp_ / "swap").c_str()), 0);

  std::atomic<bool> stop{false};
  // RENAME_EXCHANGE swaps the two names in one step, so "entry" always exists and is in turn the
  // regular file and the link to victim.
  std::thread swapper([&] {
    while (!stop.load())
      renameat2(AT_FDCWD, (tmp_ / "entry").c_str(), AT_FDCWD, (tmp_ / "swap").c_str(),
                RENAME_EXCHANGE);
  });
  dir_ioctl::set_times times;
  times.name = u"entry";
  times.modify_ms = 5000000;
  // Single calls may fail, namely when they meet the link, so their errors are not looked at. Only
  // the state of victim counts. The many rounds make it likely that a swap falls between check and
  // change.
  for (int i = 0; i < 20000; ++i) {
    dir_->SetUnixPermissions(u"entry", 0644);
    dir_->IOCTL(times.header);
  }
  // The thread must be stopped and joined before any fatal assertion can leave the test, because
  // destroying a running std::thread ends the process.
  stop = true;
  swapper.join();

  struct stat victim {};
  ASSERT_EQ(stat((tmp_ / "victim").c_str(), &victim), 0);
  EXPECT_EQ(victim.st_mode & 07777, 0600u);
  EXPECT_EQ(victim.st_mtim.tv_sec, 1000);
}

// A chmod call refused with errnoValue: fchmodat2 as a kernel before 6.6 answers it
// (ENOSYS), as a filter of unknown calls does (EPERM), or refusing for real (EACCES);
// the C library's fchmodat without /proc mounted (EOPNOTSUPP).
template <int errnoValue>
int ChmodRefused(int, const char*, mode_t, int) {
  // The value is a template argument, so each errno gives a plain function of its own that fits
  // into the call table without any captured state.
  errno = errnoValue;
  return -1;
}

// Asks the kernel with flags it must refuse and an empty name, so that the probe can never
// change a mode: ENOSYS means the call is missing, anything else that it is there.
bool KernelHasFchmodat2() {
  // Every bit except the two flags the call accepts, so a kernel that has the call rejects it as
  // invalid before touching a file.
  constexpr int kInvalidFlags = ~(AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH);
  // Cleared first, so that an ENOSYS seen afterwards comes from the probe.
  errno = 0;
  return posix_calls::Sys().fchmodat2.Real()(AT_FDCWD, "", 0, kInvalidFlags) != 0 && errno != ENOSYS;
}

// The kernel call is tried first, and the C library's fchmodat is the fallback when the call is
// missing (ENOSYS) or filtered (EPERM). Any other refusal is final: in the last case the fallback
// would give 0x4000e, so the expected 0x40014 shows that it was not used.
TEST_F(PosixDirTest, PermissionsNeedNoProcWhereTheKernelHasFchmodat2) {
  using Fchmodat = int (*)(int, const char*, mode_t, int);
  struct Case {
    const char* what;
    Fchmodat fchmodat2;  // null: the kernel's own
    Fchmodat fchmodat;   // null: the C library's own
    bool changed;
    ExpectedFileError error;  // code 0: none
  };
  const Case cases[] = {
      {"kernel call, no /proc", nullptr, &ChmodRefused<EOPNOTSUPP>, true, {}},
      {"no kernel call, /proc", &ChmodRefused<ENOSYS>, nullptr, true, {}},
      {"filtered kernel call, /proc", &ChmodRefused<EPERM>, nullptr, true, {}},
      {"no kernel call, no /proc", &ChmodRefused<ENOSYS>, &ChmodRefused<EOPNOTSUPP>, false,
       {0x4000e, "The operation is not supported.", kPosix, "SetUnixPermissions", 1346}},
      {"kernel refuses", &ChmodRefused<EACCES>, &ChmodRefused<EOPNOTSUPP>, false,
       {0x40014, "Access to the file is denied.", kPosix, "SetUnixPermissions", 1348}},
  };
  mode_t mode = 0600;
  for (const Case& c : cases) {
    // Only a case that relies on the kernel's own call is skipped. The others replace it and run
    // on any kernel.
    if (c.fchmodat2 == nullptr && !KernelHasFchmodat2()) {
      std::printf("skipping \"%s\": the kernel has no fchmodat2\n", c.what);
      continue;
    }
    WriteFile(tmp_ / "f", "");
    // Starts each round from 0644, which is neither of the modes set below, so a changed file can
    // be told from an untouched one.
    ASSERT_EQ(chmod((tmp_ / "f").c_str(), 0644), 0);
    posix_calls::Writable().fchmodat2.Set(c.fchmodat2);
    posix_calls::Writable().fchmodat.Set(c.fchmodat);
    // Alternates between the two modes, beginning with 0640.
    mode = mode == 0600 ? 0640 : 0600;
    dir_->SetUnixPermissions(u"f", mode);
    // Restored before the checks, so that only the tested operation runs with replaced calls.
    posix_calls::RestoreAll();
    EXPECT_EQ(ModeOf(tmp_ / "f") & 07777, c.changed ? mode : 0644u) << c.what;
    // Code 0 stands for expected success, so the directory must have no error pending.
    if (c.error.code == 0)
      EXPECT_FALSE(dir_->ErrorPending()) << c.what << ": " << Common::ToUtf8(dir_->GetError().Text());
    else
      EXPECT_TRUE(HasFileError(dir_->GetError(), c.error)) << c.what;
  }
}

// Replaces one system call at a time to produce failures that are hard to cause on a real disk,
// and checks that each is reported with the operation that hit it. The same errno gives different
// codes: EIO is 0x40009 in Rename but 0x40008 in Remove.
TEST_F(PosixDirTest, InjectedFailuresReportTheirOperation) {
  WriteFile(tmp_ / "f", "");
  struct Case {
    const char* what;
    // Set up just before the run, not when the table is built, or the cases would disturb each
    // other.
    void (*fail)();
    std::function<void(posix_dir&)> run;
    // -1 is expected where PosixCause finds no errno in the reported error: for a failed Create,
    // whose cause is the open step, and for a refused lock.
    int errnoValue;
    ExpectedFileError error;
  };
  const Case cases[] = {
      {"rename", [] { posix_calls_fault::FailAll<&posix_calls::Table::rename>(EIO); },
       [](posix_dir& d) { d.Rename(u"f", u"g"); }, EIO,
       {0x40009, "Error occurred while renaming the file.", kPosix, "Rename", 923}},
      {"rename on a full disk", [] { posix_calls_fault::FailAll<&posix_calls::Table::rename>(ENOSPC); },
       [](posix_dir& d) { d.Rename(u"f", u"g"); }, ENOSPC,
       {0x40004, "The disk is full.", kPosix, "Rename", 923}},
      {"remove", [] { posix_calls_fault::FailAll<&posix_calls::Table::unlink>(EIO); },
       [](posix_dir& d) { d.Remove(u"f"); }, EIO,
       {0x40008, "Error occurred while deleting the file.", kPosix, "Remove", 908}},
      {"create on a full disk", [] { posix_calls_fault::FailAll<&posix_calls::Table::open>(ENOSPC); },
       [](posix_dir& d) { delete d.Create(u"new", false, nullptr); }, -1,
       {0x4000a, "Error occurred while creating the file.", kPosix, "Create", 810}},
      {"lock step", [] { posix_calls_fault::FailAll<&posix_calls::Table::range_lock>(ENOLCK); },
       [](posix_dir& d) { delete d.OpenForRead(u"f", false); }, -1,
       {0x40014, "Access to the file is denied.", kPosix, "Open", 708}},
      {"entry status", [] { posix_calls_fault::FailAll<&posix_calls::Table::stat>(EIO); },
       [](posix_dir& d) {
         struct stat status {};
         EXPECT_FALSE(d.EntryStatus(u"f", status));
       },
       EIO, {0x40001, "Error occurred while reading the file.", kPosix, "EntryStatus", 734}},
      {"flushing the entries", [] { posix_calls_fault::FailAll<&posix_calls::Table::fsync>(EIO); },
       [](posix_dir& d) { d.SyncEntries(); }, EIO,
       {0x40003, "Error occurred while writing to the file.", kPosix, "SyncEntries", 748}},
  };
  // Taken before the cases and compared after them. In the lock case the file is already open when
  // the failure comes, so a descriptor not closed on that path would raise the count.
  const int before = OpenDescriptorCount();
  for (const Case& c : cases) {
    c.fail();
    c.run(*dir_);
    posix_calls::RestoreAll();
    // All cases share dir_, so this also checks that each operation replaces the error of the one
    // before.
    EXPECT_TRUE(HasFileError(dir_->GetError(), c.error)) << c.what;
    EXPECT_EQ(PosixCause(dir_->GetError()), c.errnoValue) << c.what;
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
  // A failed rename, remove or create must leave the directory as it was.
  EXPECT_TRUE(Exists(tmp_ / "f"));
  EXPECT_FALSE(Exists(tmp_ / "g"));
  EXPECT_FALSE(Exists(tmp_ / "new"));
}

TEST_F(PosixDirTest, OwnerChangesTheLinkItself) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  WriteFile(tmp_ / "f", "");
  ASSERT_EQ(symlink("f", (tmp_ / "link").c_str()), 0);
  dir_->SetUnixOwner(u"link", 65534, 65534);
  EXPECT_FALSE(dir_->ErrorPending());
  struct stat link {}, target {};
  ASSERT_EQ(lstat((tmp_ / "link").c_str(), &link), 0);
  ASSERT_EQ(stat((tmp_ / "f").c_str(), &target), 0);
  EXPECT_EQ(link.st_uid, 65534u);
  // The target was created by root and must still belong to uid 0. Following the link would have
  // changed it to 65534.
  EXPECT_EQ(target.st_uid, 0u);
}

// --- comparison, paths and constants ---

TEST_F(PosixDirTest, ComparesDirectoriesByPath) {
  struct Case {
    const char* self;
    const char* other;
    int result;
  };
  const Case cases[] = {
      {"/a", "/a/b", 1}, {"/a/b", "/a", 2}, {"/a", "/ab", 2}, {"/a", "/a", 0},
      {"/", "/a", 1},    {"/a/b", "/a/bc", 2}, {"/a/", "/a/b", 1},
  };
  for (const Case& c : cases) {
    posix_dir self(c.self);
    posix_dir other(c.other);
    EXPECT_EQ(self.CompareDir(&other), c.result) << c.self << " vs " << c.other;
  }
  // The caller owns the clone. It is a separate object that compares as equal because only the
  // paths count.
  Dir clone(static_cast<posix_dir*>(dir_->Clone()));
  EXPECT_EQ(dir_->CompareDir(clone.get()), 0);
  EXPECT_EQ(dir_->CompareDir(dir_.get()), 0);
  // Null is not an error but counts as an unrelated directory.
  EXPECT_EQ(dir_->CompareDir(nullptr), 2);
}

// The length 2 includes the terminator. An identifier without a raw name sorts before those that
// have one and equals a null pointer, so the order is defined for all inputs.
TEST_F(PosixDirTest, ComparesIdentifiersByRawName) {
  the_identifier a(u"a", "a", 2);
  the_identifier b(u"b", "b", 2);
  the_identifier none(u"x", nullptr, 0);
  EXPECT_LT(dir_->CompareIdentifiers(&a, &b), 0);
  EXPECT_GT(dir_->CompareIdentifiers(&b, &a), 0);
  EXPECT_EQ(dir_->CompareIdentifiers(&a, &a), 0);
  EXPECT_LT(dir_->CompareIdentifiers(&none, &a), 0);
  EXPECT_GT(dir_->CompareIdentifiers(&a, nullptr), 0);
  EXPECT_EQ(dir_->CompareIdentifiers(&none, nullptr), 0);
}

TEST_F(PosixDirTest, FullPathEndsWithASeparator) {
  // The root already ends with a slash and gets no second one. The string is copied while the
  // temporary posix_dir is still alive.
  EXPECT_EQ(std::u16string(posix_dir("/").GetFullPath()), u"/");
  EXPECT_EQ(std::u16string(posix_dir("/tmp/x\xE9").GetFullPath()), u"/tmp/x\uF8E9/");
  const char16_t* first = dir_->GetFullPath();
  // The same pointer is returned again, so asking twice does not invalidate the first result.
  EXPECT_EQ(first, dir_->GetFullPath());
}

TEST_F(PosixDirTest, AnswersItsConstants) {
  EXPECT_EQ(dir_->GetTraits(), 131u);
  EXPECT_TRUE(dir_->GetTraitFlag());
  EXPECT_TRUE(dir_->IsSeparator(u'/'));
  // A backslash is an ordinary character in a Unix name and must not split it.
  EXPECT_FALSE(dir_->IsSeparator(u'\\'));
  EXPECT_EQ(dir_->GetSeparator(), u'/');
}

TEST_F(PosixDirTest, OpensWellKnownLocations) {
  const char* savedHome = getenv("HOME");
  // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
  // Afterwards savedHome is only tested for null.
  const std::string home = savedHome != nullptr ? savedHome : "";
  struct Case {
    uint32_t id;
    const char* home;  // null: unset
    const char* path;  // null: fails
    ExpectedFileError error;
  };
  const ExpectedFileError none{};
  const Case cases[] = {
      {143, "/h", "/var/lib", none},
      {144, "/home/u", "/home/u", none},
      {145, "/home/u", "/home/u", none},
      {144, nullptr, nullptr,
       {0x40007, "Error occurred while opening the file.", kPosix, "OpenSpecialDir", 883}},
      {144, "relative", nullptr,
       {0x40007, "Error occurred while opening the file.", kPosix, "OpenSpecialDir", 883}},
      {149, "/h", "/tmp", none},
      {156, "/h", "/var/log", none},
      {150, "/h", nullptr,
       {0x4000e, "The operation is not supported.", kPosix, "OpenSpecialDir", 893}},
  };
  for (const Case& c : cases) {
    if (c.home != nullptr)
      setenv("HOME", c.home, 1);
    else
      unsetenv("HOME");
    Dir special(dir_->OpenSpecialDir(c.id));
    if (c.path != nullptr) {
      ASSERT_TRUE(special) << c.id;
      EXPECT_EQ(special->Path(), c.path);
      EXPECT_FALSE(dir_->ErrorPending());
    } else {
      EXPECT_FALSE(special) << c.id;
      EXPECT_TRUE(HasFileError(dir_->GetError(), c.error)) << c.id;
    }
  }
  // HOME belongs to the whole process, so it is set back for the tests that follow, or removed if
  // it was not set before.
  if (savedHome != nullptr)
    setenv("HOME", home.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST_F(PosixDirTest, ReportsTheDriveSize) {
  uint64_t total = 0, free = 0, available = 0;
  dir_->GetDriveSize(total, free, available);
  EXPECT_FALSE(dir_->ErrorPending());
  struct statvfs v {};
  ASSERT_EQ(statvfs(tmp_.path().c_str(), &v), 0);
  // f_blocks counts units of f_frsize, not of f_bsize.
  EXPECT_EQ(total, static_cast<uint64_t>(v.f_blocks) * v.f_frsize);
  // free may exceed available, since a file system can reserve blocks for root.
  EXPECT_GE(free, available);
  EXPECT_GT(total, free);

  posix_dir missing(tmp_ / "missing");
  // Set to 1 so that the failing call must actively clear them. If it left them alone, the sum
  // would be 3.
  total = free = available = 1;
  missing.GetDriveSize(total, free, available);
  EXPECT_EQ(total + free + available, 0u);
  EXPECT_TRUE(HasFileError(missing.GetError(), {0x40011, "The specified file does not exist.",
                                                kPosix, "GetDriveSize", 1154}));
}

// The working directory is read at the first call and kept. A later chdir does not show, so names
// resolved through CurrentDir do not move with it.
TEST_F(PosixDirTest, CurrentDirIsReadOncePerProcess) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  Dir first(CurrentDir());
  EXPECT_EQ(first->Path(), cwd);
  ASSERT_EQ(chdir(tmp_.path().c_str()), 0);
  Dir second(CurrentDir());
  // Moved back before the checks, so the tests that follow run where they started.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(second->Path(), cwd);
  // Each call gives a new object for the caller to own; only the path is shared.
  EXPECT_NE(first.get(), second.get());
}

// --- IOCTLs ---

TEST_F(PosixDirTest, SetsEntryTimesAlsoBefore1970) {
  WriteFile(tmp_ / "f", "");
  ASSERT_EQ(symlink("f", (tmp_ / "link").c_str()), 0);
  struct Case {
    int64_t modify_ms;
    int64_t access_ms;
    timespec modify;
    timespec access;
  };
  // Negative milliseconds round down to the second, and the rest counts forward: -1500 ms is -2 s
  // + 500000000 ns, and -1 ms is -1 s + 999000000 ns. Division towards zero would give a negative
  // nanosecond part, which the system refuses.
  const Case cases[] = {
      {1700000000123, 1600000000999, {1700000000, 123000000}, {1600000000, 999000000}},
      {-1500, -1, {-2, 500000000}, {-1, 999000000}},
      {0, -1000, {0, 0}, {-1, 0}},
  };
  for (const Case& c : cases) {
    dir_ioctl::set_times request;
    request.name = u"f";
    request.modify_ms = c.modify_ms;
    request.access_ms = c.access_ms;
    dir_->IOCTL(request.header);
    EXPECT_FALSE(dir_->ErrorPending()) << c.modify_ms;
    struct stat s {};
    ASSERT_EQ(stat((tmp_ / "f").c_str(), &s), 0);
    EXPECT_EQ(s.st_mtim.tv_sec, c.modify.tv_sec) << c.modify_ms;
    EXPECT_EQ(s.st_mtim.tv_nsec, c.modify.tv_nsec) << c.modify_ms;
    EXPECT_EQ(s.st_atim.tv_sec, c.access.tv_sec) << c.access_ms;
    EXPECT_EQ(s.st_atim.tv_nsec, c.access.tv_nsec) << c.access_ms;
  }

  // The last case left the modification time at 0, and the request through the link asks for 5 s,
  // so following the link would be seen.
  struct stat before {};
  ASSERT_EQ(stat((tmp_ / "f").c_str(), &before), 0);
  dir_ioctl::set_times viaLink;
  viaLink.name = u"link";
  viaLink.modify_ms = 5000;
  dir_->IOCTL(viaLink.header);
  EXPECT_TRUE(HasFileError(dir_->GetError(),
                           {0x4000e, "The operation is not supported.", kPosix, "IOCTL", 1561}));
  struct stat after {};
  ASSERT_EQ(stat((tmp_ / "f").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  dir_ioctl::set_times missing;
  missing.name = u"missing";
  dir_->IOCTL(missing.header);
  EXPECT_TRUE(HasFileError(dir_->GetError(),
                           {0x40011, "The specified file does not exist.", kPosix, "IOCTL", 1559}));
}

// The failed Remove is there only to leave an error behind. The marker request must succeed and
// must not pass on that old error.
TEST_F(PosixDirTest, BackupMarkerClearsTheError) {
  dir_->Remove(u"missing");
  ASSERT_TRUE(dir_->ErrorPending());
  ioctl_request backup{dir_ioctl::kBackup};
  dir_->IOCTL(backup);
  EXPECT_FALSE(dir_->ErrorPending());
}

// The path may not exist yet, for instance when a target is checked before it is created. For
// not/yet/there the search goes up to the temporary directory and reports that device.
TEST_F(PosixDirTest, DeviceNumbersComeFromTheNearestExistingAncestor) {
  struct stat s {};
  ASSERT_EQ(stat(tmp_.path().c_str(), &s), 0);
  for (const std::string& path : {tmp_.path(), tmp_ / "not/yet/there"}) {
    posix_dir dir(path);
    dir_ioctl::device_numbers request;
    dir.IOCTL(request.header);
    EXPECT_FALSE(dir.ErrorPending()) << path;
    EXPECT_EQ(request.major, major(s.st_dev)) << path;
    EXPECT_EQ(request.minor, minor(s.st_dev)) << path;
    EXPECT_EQ(request.full_path, dir.GetFullPath());
  }
  // Below a regular file nothing can exist: its own device answers.
  WriteFile(tmp_ / "file", "");
  // Here the lookup fails with ENOTDIR instead of ENOENT. The search has to go on upwards for
  // both.
  posix_dir belowFile(tmp_ / "file/sub");
  dir_ioctl::device_numbers request;
  belowFile.IOCTL(request.header);
  EXPECT_FALSE(belowFile.ErrorPending());
  EXPECT_EQ(request.major, major(s.st_dev));
}

TEST_F(PosixDirTest, ReportsTheFileSystemTypeInUpperCase) {
  for (const std::string& path : {tmp_.path(), std::string("/dev/shm"), std::string("/proc"),
                                  std::string("/sys"), std::string("/")}) {
    struct statfs volume {};
    // Not every host has all of these mounted. Those that cannot be queried are left out.
    if (statfs(path.c_str(), &volume) != 0) continue;
    // The cast keeps the low 32 bits, so a type number with its top bit set is the same whether
    // f_type is signed or not.
    std::string expected = Common::GetFileSystemName(static_cast<uint32_t>(volume.f_type));
    for (char& c : expected) c = static_cast<char>(toupper(c));
    posix_dir dir(path);
    dir_ioctl::file_system_type request;
    // Filled with a marker, so that a name left unwritten or without its terminator shows up in
    // the comparison.
    for (char16_t& c : request.name) c = u'#';
    dir.IOCTL(request.header);
    EXPECT_FALSE(dir.ErrorPending()) << path;
    EXPECT_EQ(std::u16string(request.name), Common::FromUtf8(expected)) << path;
  }
  posix_dir missing(tmp_ / "missing");
  dir_ioctl::file_system_type request;
  missing.IOCTL(request.header);
  EXPECT_TRUE(HasFileError(missing.GetError(),
                           {0x40011, "The specified file does not exist.", kPosix, "IOCTL", 1618}));
}

// RSTR is known: posix_backup_test restores through it.
TEST_F(PosixDirTest, UnknownRequestsAreNotSupported) {
  ioctl_request request{0x12345678};
  dir_->IOCTL(request);
  // The location names core/include/file/dir: a request that posix_dir does not know is passed on
  // to the base class, which refuses it.
  EXPECT_TRUE(HasFileError(dir_->GetError(), {0x4000e, "The operation is not supported.",
                                              "core/include/file/dir", "IOCTL", 194}));
}

// --- failures ---

TEST_F(PosixDirTest, RefusesAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  WriteFile(tmp_ / "f", "");
  // Lets other users reach the entries but not change them. The refusals then come from the
  // operations themselves and not from a directory that cannot be entered.
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
  const std::string failure = RunAsNobody([&]() -> std::string {
    posix_dir dir(tmp_.path());
    struct Case {
      const char* what;
      std::function<void()> run;
      const char* function;
      uint32_t line;
    };
    const Case cases[] = {
        {"CreateDir", [&] { dir.CreateDir(u"d", nullptr); }, "CreateDir", 944},
        {"Remove", [&] { dir.Remove(u"f"); }, "Remove", 908},
        {"OpenForWrite", [&] { delete dir.OpenForWrite(u"f", false); }, "Open", 671},
        {"SetUnixPermissions", [&] { dir.SetUnixPermissions(u"f", 0777); }, "SetUnixPermissions",
         1348},
        {"SetUnixOwner", [&] { dir.SetUnixOwner(u"f", 65534, 65534); }, "SetUnixOwner", 1324},
    };
    std::string report;
    for (const Case& c : cases) {
      c.run();
      testing::AssertionResult ok = HasFileError(
          dir.GetError(), {0x40014, "Access to the file is denied.", kPosix, c.function, c.line});
      if (!ok) report += std::string(c.what) + ": " + ok.message() + "\n";
    }
    // Kept out of the table, because Create reports 0x4000a and has the denial only as its cause.
    // Deleting the expected null pointer does nothing.
    delete dir.Create(u"g", false, nullptr);
    testing::AssertionResult created = IsCreateErrorCausedBy(dir.GetError(), 0x40014);
    if (!created) report += std::string("Create: ") + created.message() + "\n";
    return report;
  });
  EXPECT_EQ(failure, "");
  // The refused calls must have had no effect: f still exists and has not become 0777.
  EXPECT_TRUE(Exists(tmp_ / "f"));
  EXPECT_EQ(ModeOf(tmp_ / "f") & 07777, 0644u);
}

// Provokes real failures without replacing any call. Several errno values can share a code:
// EISDIR, ENOTEMPTY and ENOTDIR all end as 0x40008 when removing, so the errno is checked as well.
TEST_F(PosixDirTest, FaultTableMapsErrnoToCodeAndText) {
  ASSERT_EQ(mkdir((tmp_ / "full").c_str(), 0755), 0);
  WriteFile(tmp_ / "full/x", "");
  WriteFile(tmp_ / "file", "");
  // /dev/shm is normally a mount of its own, so renaming from it gives EXDEV. The process id keeps
  // parallel runs apart.
  const std::string otherVolume = "/dev/shm/posix_dir_test_" + std::to_string(getpid());
  WriteFile(otherVolume, "");
  const std::u16string otherVolumeName = Wide(otherVolume);
  // 300 characters exceed the usual limit of 255 bytes for a single name.
  const std::u16string longName(300, u'n');

  struct Case {
    const char* what;
    // Empty means the temporary directory itself. "file" makes a posix_dir on a regular file,
    // which fails only when it is iterated.
    const char* base;  // the directory, below the temporary one
    std::function<void(posix_dir&)> run;
    int errnoValue;
    ExpectedFileError error;
  };
  const Case cases[] = {
      {"remove missing", "", [](posix_dir& d) { d.Remove(u"missing"); }, ENOENT,
       {0x40011, "The specified file does not exist.", kPosix, "Remove", 908}},
      {"remove a directory", "", [](posix_dir& d) { d.Remove(u"full"); }, EISDIR,
       {0x40008, "Error occurred while deleting the file.", kPosix, "Remove", 908}},
      {"remove non-empty dir", "", [](posix_dir& d) { d.RemoveDir(u"full"); }, ENOTEMPTY,
       {0x40008, "Error occurred while deleting the file.", kPosix, "RemoveDir", 957}},
      {"remove dir that is a file", "", [](posix_dir& d) { d.RemoveDir(u"file"); }, ENOTDIR,
       {0x40008, "Error occurred while deleting the file.", kPosix, "RemoveDir", 957}},
      {"create existing dir", "", [](posix_dir& d) { d.CreateDir(u"full", nullptr); }, EEXIST,
       {0x40013, "The file (folder) already exists.", kPosix, "CreateDir", 944}},
      {"create dir below a file", "", [](posix_dir& d) { d.CreateDir(u"file/sub", nullptr); },
       ENOTDIR, {0x4000a, "Error occurred while creating the file.", kPosix, "CreateDir", 944}},
      {"create in /sys", "", [](posix_dir& d) { d.CreateDir(u"/sys/posix_dir_test", nullptr); },
       EPERM, {0x40014, "Access to the file is denied.", kPosix, "CreateDir", 944}},
      {"name too long", "", [&](posix_dir& d) { d.CreateDir(longName.c_str(), nullptr); },
       ENAMETOOLONG, {0x4000a, "Error occurred while creating the file.", kPosix, "CreateDir", 944}},
      {"rename across volumes", "",
       [&](posix_dir& d) { d.Rename(otherVolumeName.c_str(), u"here"); }, EXDEV,
       {0x40009, "Error occurred while renaming the file.", kPosix, "Rename", 923}},
      {"rename into itself", "", [](posix_dir& d) { d.Rename(u"full", u"full/inside"); }, EINVAL,
       {0x40009, "Error occurred while renaming the file.", kPosix, "Rename", 923}},
      {"hard link to a directory", "", [](posix_dir& d) { d.CreateHardLink(u"l", u"full"); }, EPERM,
       {0x40014, "Access to the file is denied.", kPosix, "CreateHardLink", 1456}},
      {"device node over a file", "",
       [](posix_dir& d) { d.CreateDeviceNode(u"file", 3, 0644, 0, 0); }, EEXIST,
       {0x40013, "The file (folder) already exists.", kPosix, "CreateDeviceNode", 1424}},
      {"permissions of missing", "", [](posix_dir& d) { d.SetUnixPermissions(u"missing", 0644); },
       ENOENT, {0x40011, "The specified file does not exist.", kPosix, "SetUnixPermissions", 1344}},
      {"owner of missing", "", [](posix_dir& d) { d.SetUnixOwner(u"missing", 0, 0); }, ENOENT,
       {0x40011, "The specified file does not exist.", kPosix, "SetUnixOwner", 1324}},
      {"open below a file", "", [](posix_dir& d) { delete d.OpenForRead(u"file/x", false); },
       ENOTDIR, {0x40007, "Error occurred while opening the file.", kPosix, "Open", 671}},
      {"iterate a file", "file", [](posix_dir& d) { delete d.GetIterator(); }, ENOTDIR,
       {0x40007, "Error occurred while opening the file.", kPosix, "GetIterator", 983}},
      {"describe below a file", "", [](posix_dir& d) { delete d.GetIterator(u"file/x"); }, ENOTDIR,
       {0x40001, "Error occurred while reading the file.", kPosix, "DoStat", 1683}},
  };

  // Counted after the setup and compared at the very end, so it covers all the cases and the
  // refused opens below.
  const int descriptorsBefore = OpenDescriptorCount();
  for (const Case& c : cases) {
    // A new object for each case, so that an error left by an earlier one cannot pass for the
    // expected one.
    posix_dir dir(*c.base != '\0' ? tmp_ / c.base : tmp_.path());
    c.run(dir);
    EXPECT_TRUE(HasFileError(dir.GetError(), c.error)) << c.what;
    EXPECT_EQ(PosixCause(dir.GetError()), c.errnoValue) << c.what;
  }
  // Opens refused by a lock close what they opened.
  std::unique_ptr<rio_file> holder(dir_->OpenForReadWrite(u"file", false));
  ASSERT_TRUE(holder);
  // The holder's lock refuses each open after the file has been opened. One descriptor left behind
  // per attempt would raise the count by 3.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dir_->OpenForWrite(u"file", false), nullptr);
    EXPECT_EQ(dir_->GetError().Code(), 0x40014u);
  }
  // Closed before counting, because the holder has a descriptor of its own that was not there at
  // the start.
  holder.reset();
  EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
  // This file lies outside the temporary directory and has to be removed by hand. The failed
  // rename left it in place.
  unlink(otherVolume.c_str());
}

}  // namespace
