// Restoring entries through RSTR of posix_dir into a temporary directory: every chunk
// type and entry kind with its owner, permissions, times and extended attributes; that
// nothing acts through a symbolic link or outside the target name; hostile streams; and
// the errors with their places.
#include "core/file/unix/posix_backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/file/chunk_encoding.h"
#include "core/file/unix/posix_calls_fault.h"
#include "core/file/unix/posix_dir.h"
#include "core/file/unix/posix_write_back.h"
#include "tests/support/expect_file_error.h"
#include "tests/support/file_helpers.h"
#include "tests/support/memory_chunks.h"
#include "tests/support/temp_dir.h"

namespace {

namespace R = RestoreHelpers;
namespace T = R::chunk_type;
using Testing::MemoryChunks;

// The three paths are the source tags that an expected error carries beside its function and place
// number; the texts are compared as messages. Errors raised by the directory or by an open file
// carry a different tag, which the tests spell out.
constexpr char kBackup[] = "core/file/backup";
constexpr char kPosixBackup[] = "core/file/unix/posix_backup";
constexpr char kFileInterface[] = "core/include/file/file";
constexpr char kRecovering[] = "Error occurred while recovering.";
constexpr char kCorrupted[] = "The file is corrupted.";
constexpr char kEnd[] = "The end of the file has been reached.";

// Owner and group come last here, unlike in the encoder, because few cases set them. Left out they
// are 0, so such a record asks for root as the owner; other ids, like 1234, need the right to give
// files away.
std::string Attributes(uint32_t type, uint32_t mode, std::string_view extra = {}, uint32_t user = 0,
                       uint32_t group = 0) {
  return R::EncodePosixAttributes(type, user, group, mode, extra);
}

// Shortens an encoded record from its end. Lengths written inside the bytes stay as they were, so
// the result promises more than it holds.
std::string Cut(std::string bytes, size_t keep) { return bytes.substr(0, keep); }

// Read without moving the access time, which the tests compare.
std::string Content(const std::string& path) {
  std::string out;
  // O_NOFOLLOW makes a link at the path fail to open instead of showing what it points at, and any
  // failed open reads as empty content. Do not call this for a FIFO: opening one for reading waits
  // until a writer appears.
  const int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_NOFOLLOW);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

// Uses EXPECT because the ASSERT macros need a function returning void. After a failed lstat the
// caller gets the zeroed structure, so its own checks go on and add their failures.
struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Whole milliseconds, with the rest of the nanoseconds cut off: 1600000000 s and 123000000 ns give
// 1600000000123, the form EncodeTimes takes.
int64_t ModifiedMs(const struct stat& st) { return st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000; }
int64_t AccessedMs(const struct stat& st) { return st.st_atim.tv_sec * 1000 + st.st_atim.tv_nsec / 1000000; }

// What an entry looks like from outside, to show that a restore left it alone.
std::string Fingerprint(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  // Holds type and permissions, owner, group, both times to the nanosecond and the content, so a
  // change to one of them changes the string. Reading the content leaves the access time alone,
  // hence two calls on an untouched file agree.
  return std::to_string(st.st_mode) + "/" + std::to_string(st.st_uid) + "/" + std::to_string(st.st_gid) + "/" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "/" +
         std::to_string(st.st_atim.tv_sec) + "." + std::to_string(st.st_atim.tv_nsec) + "/" + Content(path);
}

// Whether user.* attributes can be set in the temporary directory's file system.
bool UserXattrsWork(const std::string& dir) {
  // Asks the file system by setting a real attribute, as support depends on where the temporary
  // directory lies. The probe file is removed again so that it does not show among the target's
  // entries.
  const std::string probe = dir + "/xattr-probe";
  Testing::WriteFile(probe, "");
  const bool ok = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  unlink(probe.c_str());
  return ok;
}

// Runs restores into "target" while "victim" lies beside it, outside the directory. Every test of
// the fixture thereby also checks that the victim stayed as it was, without a line of its own.
class PosixRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(target_.c_str(), 0755), 0);
    // A file outside the target directory that links will point at.
    Testing::WriteFile(victim_, "precious");
    ASSERT_EQ(chmod(victim_.c_str(), 0600), 0);
    // Access time first, then modification time, both in 1970, so that a later read or write of
    // the victim shows as a jump to the present. This must follow WriteFile, which sets the times
    // itself, and come before the fingerprint is taken.
    const timespec old[2] = {{1000, 0}, {2000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, victim_.c_str(), old, 0), 0);
    victimBefore_ = Fingerprint(victim_);
  }
  void TearDown() override {
    // Takes back system calls a test replaced, also when a failed ASSERT left the test early;
    // otherwise the fault would reach the next test in the same process.
    posix_calls::RestoreAll();
    EXPECT_EQ(Fingerprint(victim_), victimBefore_) << "a restore changed a file outside its target";
  }

  Common::Error Restore(const char16_t* name, MemoryChunks& chunks, uint32_t flags = 0,
                        R::cancel_check* cancel = nullptr) {
    // Goes through the directory's request interface, as a caller would, and reads the outcome
    // from the directory's last error. A successful restore is therefore one whose error code is
    // 0.
    dir_ioctl::restore_file request;
    request.arguments = chunks.Arguments(flags, cancel);
    request.name = name;
    dir_.IOCTL(request.header);
    return dir_.GetError();
  }

  // The restore failed with "Error occurred while recovering." caused by want.
  static testing::AssertionResult FailedWith(const Common::Error& error, const ExpectedFileError& want) {
    // The outer error is the same for every failure, so it is checked once here and the tests
    // state just the cause. A mismatch in the outer error is returned first, with its own
    // explanation.
    testing::AssertionResult outer =
        HasFileError(error, {0x4001a, kRecovering, kPosixBackup, "PosixRestoreFile", 559});
    if (!outer) return outer;
    // The cause record still belongs to error. Adopt wraps it without taking a reference, so
    // RetainRecord adds the one that the new Error gives up at its end; without it the record
    // would be released once too often.
    Common::Error cause = Common::Error::Adopt(error.First()->cause);
    Common::RetainRecord(error.First()->cause);
    return HasFileError(cause, want);
  }

  // Bare names in no particular order; "." and ".." are not reported by the iterator.
  std::vector<std::string> TargetEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(target_)) names.push_back(e.path().filename());
    return names;
  }

  // Must stay the first member: the paths below are built from it, and being destroyed last it
  // outlives dir_, which works inside it.
  Testing::TempDir tmp_{"posix_restore"};
  const std::string target_ = tmp_ / "target";
  const std::string victim_ = tmp_ / "victim";
  std::string victimBefore_;
  // Constructed before SetUp runs, so at this moment the target directory does not exist yet; it
  // has to be there by the first request.
  posix_dir dir_{target_};
};

TEST_F(PosixRestoreTest, EmptyStreamCreatesAnEmptyRegularFile) {
  MemoryChunks chunks;
  // With no chunk to say what the entry is, the restore still has to create something at the name,
  // and that is a regular file.
  EXPECT_EQ(Restore(u"empty", chunks).Code(), 0u);
  const struct stat st = Lstat(target_ + "/empty");
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(PosixRestoreTest, RegularFileGetsDataOwnerModeTimesAndAttributes) {
  const bool xattrs = UserXattrsWork(target_);
  // The second attribute has an empty value, which must arrive as a present attribute of length 0
  // and not be left out.
  std::string attrs = R::EncodeXattr("user.colour", "blue") + R::EncodeXattr("user.empty", "");
  // The two data chunks follow each other in the file. Times come after the data, since writing
  // would move the modification time again. Without support for user attributes the attribute
  // chunk is empty, so the other checks still run.
  MemoryChunks chunks{{T::kPosixAttributes, Attributes(entry_type::kRegular, 0100640, {}, 1234, 2345)},
                      {T::kRawData, "hello, "},
                      {T::kRawData, "world"},
                      {T::kExtendedAttributes, xattrs ? attrs : std::string()},
                      {T::kTimes, R::EncodeTimes(1600000000123, 1500000000456)},
                      {T::kFinalRequests, R::EncodeFinalRequests(R::final_request::kFlushData)}};
  ASSERT_EQ(Restore(u"file", chunks).Code(), 0u);
  // Each chunk handed to the restore must have been given back by its end.
  EXPECT_EQ(chunks.released(), chunks.delivered());
  const std::string path = target_ + "/file";
  EXPECT_EQ(Content(path), "hello, world");
  const struct stat st = Lstat(path);
  EXPECT_EQ(st.st_mode, 0100640u);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
  EXPECT_EQ(ModifiedMs(st), 1600000000123);
  EXPECT_EQ(AccessedMs(st), 1500000000456);
  // Skips this late on purpose: everything that does not depend on user attributes has been
  // checked by now.
  if (!xattrs) GTEST_SKIP() << "the temporary file system takes no user.* attributes";
  char value[16] = {};
  EXPECT_EQ(getxattr(path.c_str(), "user.colour", value, sizeof value), 4);
  EXPECT_STREQ(value, "blue");
  // A length of 0 means the attribute exists and is empty; a missing one would give -1.
  EXPECT_EQ(getxattr(path.c_str(), "user.empty", value, sizeof value), 0);
}

TEST_F(PosixRestoreTest, TimeChunksAreIgnoredOnRequest) {
  // The chunk asks for 1000 ms, which is second 1 of 1970. Had it been applied, st_mtim.tv_sec
  // would be 1; ignored, the file keeps the time of its creation, far above 1000.
  MemoryChunks chunks{{T::kTimes, R::EncodeTimes(1000, 1000)}};
  ASSERT_EQ(Restore(u"file", chunks, R::restore_arguments::kIgnoreTimes).Code(), 0u);
  EXPECT_GT(Lstat(target_ + "/file").st_mtim.tv_sec, 1000);
}

// Each entry kind with the attributes that stay on it.
TEST_F(PosixRestoreTest, EveryEntryKindIsCreatedWithItsAttributes) {
  struct Case {
    const char16_t* name;
    std::vector<std::pair<uint8_t, std::string>> chunks;
    mode_t type;
    mode_t permissions;  // 0: not checked (links)
    dev_t device;
    const char* linkText;
  };
  // "dosdir" has no POSIX record and keeps the permissions it was created with. In "dosdir6" the
  // directory exists already when the POSIX record arrives; as both name the same kind, the second
  // just sets 0700. Making the device nodes needs privileges.
  const Case cases[] = {
      {u"dir", {{T::kPosixAttributes, Attributes(entry_type::kDirectory, 040750)}}, S_IFDIR, 0750, 0, nullptr},
      {u"dosdir", {{T::kDosAttributes, R::EncodeDosAttributes(R::kDosDirectory)}}, S_IFDIR, 0755, 0, nullptr},
      {u"dosdir6",
       {{T::kDosAttributes, R::EncodeDosAttributes(R::kDosDirectory)},
        {T::kPosixAttributes, Attributes(entry_type::kDirectory, 0700)}},
       S_IFDIR, 0700, 0, nullptr},
      {u"fifo", {{T::kPosixAttributes, Attributes(entry_type::kFifo, 0620)}}, S_IFIFO, 0620, 0, nullptr},
      {u"socket", {{T::kPosixAttributes, Attributes(entry_type::kSocket, 0600)}}, S_IFSOCK, 0600, 0, nullptr},
      {u"null",
       {{T::kPosixAttributes, Attributes(entry_type::kCharDevice, 0666, R::EncodeDeviceNumbers(1, 3))}},
       S_IFCHR, 0666, makedev(1, 3), nullptr},
      {u"block",
       {{T::kPosixAttributes, Attributes(entry_type::kBlockDevice, 0640, R::EncodeDeviceNumbers(7, 200))}},
       S_IFBLK, 0640, makedev(7, 200), nullptr},
      {u"link", {{T::kPosixAttributes, Attributes(entry_type::kSymLink, 0777, "some/where")}}, S_IFLNK, 0, 0,
       "some/where"},
  };
  for (const Case& c : cases) {
    const std::string name = Common::ToUtf8(c.name);
    SCOPED_TRACE(name);
    MemoryChunks chunks;
    for (const auto& [type, payload] : c.chunks) chunks.Add(type, payload);
    // Sent last for each kind, links and devices included: these have no open descriptor, so their
    // times are set by name without following a link.
    chunks.Add(T::kTimes, R::EncodeTimes(1234567890123, 1234567890456));
    ASSERT_EQ(Restore(c.name, chunks).Code(), 0u) << Common::ToUtf8(dir_.GetError().Text());
    const struct stat st = Lstat(target_ + "/" + name);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    // Linux reports a link's permissions as 0777 whatever was asked for, so there is nothing to
    // compare.
    if (c.permissions != 0) {
      EXPECT_EQ(st.st_mode & 07777, c.permissions);
    }
    if (c.device != 0) {
      EXPECT_EQ(st.st_rdev, c.device);
    }
    EXPECT_EQ(ModifiedMs(st), 1234567890123);
    if (c.linkText != nullptr) {
      char text[64] = {};
      // readlink writes no terminating NUL. Passing one byte less than the zeroed buffer holds
      // leaves a zero behind the text for the string comparison.
      EXPECT_EQ(readlink((target_ + "/" + name).c_str(), text, sizeof text - 1), ssize_t(strlen(c.linkText)));
      EXPECT_STREQ(text, c.linkText);
    }
  }
}

TEST_F(PosixRestoreTest, RestoredLinkGetsOwnerAndTimesWithoutTouchingItsTarget) {
  // The link points at the victim, so following it in any step would show there. The attribute
  // chunk must succeed and have no effect, because a link has no open file that could take
  // attributes.
  MemoryChunks chunks{{T::kPosixAttributes, Attributes(entry_type::kSymLink, 0777, victim_, 4321, 4322)},
                      {T::kExtendedAttributes, R::EncodeXattr("user.x", "y")},
                      {T::kTimes, R::EncodeTimes(1700000000000, 1700000000000)}};
  ASSERT_EQ(Restore(u"link", chunks).Code(), 0u);
  const struct stat st = Lstat(target_ + "/link");
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(ModifiedMs(st), 1700000000000);
  // The victim's fingerprint is checked in TearDown.
}

// An entry already at the name, a link among them, is never written through or over.
TEST_F(PosixRestoreTest, ExistingEntryAtTheNameIsRefusedAndLeftAlone) {
  ASSERT_EQ(symlink(victim_.c_str(), (target_ + "/link").c_str()), 0);
  Testing::WriteFile(target_ + "/file", "old");
  const char16_t* names[] = {u"link", u"file"};
  for (const char16_t* name : names) {
    SCOPED_TRACE(Common::ToUtf8(name));
    // The first chunk already needs the file, and creating it with O_EXCL and O_NOFOLLOW fails for
    // the link as for the file. The owner 99 and mode 0777 of the second chunk are thus not
    // reached.
    MemoryChunks chunks{{T::kRawData, "overwritten"},
                        {T::kPosixAttributes, Attributes(entry_type::kRegular, 0777, {}, 99, 99)}};
    const Common::Error error = Restore(name, chunks);
    // CreateFile rewraps just the general open error; "already exists" has its own code and passes
    // through, which is why the place is the directory's Open.
    EXPECT_TRUE(FailedWith(error, {0x40013, "The file (folder) already exists.", "core/file/unix/posixsp",
                                   "Open", 671}));
  }
  EXPECT_EQ(Content(target_ + "/file"), "old");
}

TEST_F(PosixRestoreTest, NameMustBeOneNameInTheDirectory) {
  // Empty, the two dot names, a path below, a path above and an absolute path: the kinds of name
  // that could reach something other than one new entry here.
  const char16_t* names[] = {u"", u".", u"..", u"a/b", u"../victim", u"/tmp/x"};
  for (const char16_t* name : names) {
    SCOPED_TRACE(Common::ToUtf8(name));
    MemoryChunks chunks{{T::kRawData, "data"}};
    const Common::Error error = Restore(name, chunks);
    EXPECT_TRUE(FailedWith(error, {0x4000a, "Error occurred while creating the file.", kPosixBackup,
                                   "PosixRestoreFile", 552}));
    // The name is judged before the chunk processor is built, so the stream is not even asked for
    // its first chunk.
    EXPECT_EQ(chunks.delivered(), 0u);
  }
  EXPECT_TRUE(TargetEntries().empty());
}

TEST_F(PosixRestoreTest, CancelBeforeTheFirstChunk) {
  MemoryChunks chunks{{T::kRawData, "data"}};
  // Cancels at the first question, which is asked before a chunk is fetched and before the entry
  // is created; hence the directory stays empty.
  Testing::CancelAfter cancel(0);
  EXPECT_TRUE(FailedWith(Restore(u"file", chunks, 0, &cancel), {0x4000f, "Canceled.", kBackup, "DoRestore", 1143}));
  EXPECT_TRUE(TargetEntries().empty());
}

TEST_F(PosixRestoreTest, CancelBetweenBlocksOfData) {
  const std::string big(3 << 20, 'x');  // more than one copy block
  struct Case {
    uint8_t type;
    std::string payload;
    const char* function;
    uint32_t line;
  };
  const Case cases[] = {{T::kRawData, big, "RestorePlainStream", 298},
                        {T::kWinntStreams, R::EncodeWinntStreamHeader(1, big.size()) + big, "RestoreWindowsStream", 792}};
  int n = 0;
  for (const Case& c : cases) {
    // Gives file0, file1 and so on, since a restore refuses a name that exists and the first case
    // may leave its file behind. The single digit is enough for ten cases.
    const std::u16string name = u"file" + std::u16string(1, char16_t(u'0' + n++));
    MemoryChunks chunks{{c.type, c.payload}};
    Testing::CancelAfter cancel(2);  // before the chunk and after the first block
    EXPECT_TRUE(FailedWith(Restore(name.c_str(), chunks, 0, &cancel), {0x4000f, "Canceled.", kBackup, c.function, c.line}));
  }
}

TEST_F(PosixRestoreTest, WinntStreamsWriteDataAndSparseBlocksAndSkipTheRest) {
  // The length is passed because the text holds NUL bytes, at which a plain C string would end.
  const std::string name = std::string("\x3a\x00\x73\x00", 4);  // UTF-16 ":s"
  std::string offset;
  R::AppendLE64(offset, 8192);
  // This offset is 3 * 4096 * 4 = 49152. The last sparse block consists of these 8 bytes with no
  // data after them, and so marks where the file ends.
  std::string end;
  R::AppendLE64(end, 3 * 4096 * 4);
  const std::string streams = R::EncodeWinntStreamHeader(1, 5) + "start" +
                              R::EncodeWinntStreamHeader(4, 3, name) + "alt" +  // named: skipped
                              R::EncodeWinntStreamHeader(3, 4) + "acl!" +       // security: skipped
                              R::EncodeWinntStreamHeader(9, 8 + 6) + offset + "sparse" +
                              R::EncodeWinntStreamHeader(9, 8) + end;
  MemoryChunks chunks{{T::kWinntStreams, streams}};
  ASSERT_EQ(Restore(u"file", chunks).Code(), 0u) << Common::ToUtf8(dir_.GetError().Text());
  const std::string content = Content(target_ + "/file");
  // The last data byte lies at 8192 + 6 = 8198, so a size of 49152 shows that the empty sparse
  // block extended the file. The bytes between "start" and 8192 were not written and must read as
  // zeros.
  ASSERT_EQ(content.size(), 3u * 4096 * 4);
  EXPECT_EQ(content.substr(0, 5), "start");
  EXPECT_EQ(content.substr(5, 8192 - 5), std::string(8192 - 5, '\0'));
  EXPECT_EQ(content.substr(8192, 6), "sparse");
}

TEST_F(PosixRestoreTest, FinalFlushRequestReachesTheDisk) {
  // The data goes in as a Windows stream because copying that does not flush, unlike raw data. The
  // failing fsync is therefore the one the final request asks for.
  posix_calls_fault::FailAll<&posix_calls::Table::fsync>(EIO);
  MemoryChunks chunks{{T::kWinntStreams, R::EncodeWinntStreamHeader(1, 2) + "ok"},
                      {T::kFinalRequests, R::EncodeFinalRequests(R::final_request::kFlushData)}};
  EXPECT_TRUE(FailedWith(Restore(u"file", chunks),
                         {0x40003, "Error occurred while writing to the file.", "core/file/unix/posixsp", "Flush", 380}));
}

TEST_F(PosixRestoreTest, UnsupportedAttributesFailExceptTheLabelsAFileSystemMayLack) {
  // Both labels in the first stream are on the list of attributes that may be missing, so the
  // refusal is passed over for them. The ordinary user.name in the second stream is not, and
  // fails.
  posix_calls_fault::FailAll<&posix_calls::Table::fsetxattr>(EOPNOTSUPP);
  MemoryChunks skipped{{T::kRawData, "a"},
                       {T::kExtendedAttributes,
                        R::EncodeXattr("security.selinux", "label") + R::EncodeXattr("trusted.pfcache", "x")}};
  EXPECT_EQ(Restore(u"skipped", skipped).Code(), 0u);

  MemoryChunks refused{{T::kRawData, "a"}, {T::kExtendedAttributes, R::EncodeXattr("user.name", "v")}};
  const Common::Error error = Restore(u"refused", refused);
  ASSERT_TRUE(FailedWith(error, {0x4000e, "The operation is not supported.", kPosixBackup, "SetXattr", 172}));
  Common::Error cause = Common::Error::Adopt(error.First()->cause);
  Common::RetainRecord(error.First()->cause);
  // The error names both the file and the attribute, and keeps the errno below it, so a failed
  // restore can be traced to the single attribute.
  EXPECT_EQ(ParamOf(cause, "path"), target_ + "/refused");
  EXPECT_EQ(ParamOf(cause, "name"), "user.name");
  EXPECT_EQ(PosixCause(cause), EOPNOTSUPP);

  // The allowance depends on the error as well as the name: security.selinux may be unsupported,
  // but an I/O error while setting it still fails the restore.
  posix_calls_fault::FailAll<&posix_calls::Table::fsetxattr>(EIO);
  MemoryChunks failing{{T::kRawData, "a"}, {T::kExtendedAttributes, R::EncodeXattr("security.selinux", "v")}};
  EXPECT_TRUE(FailedWith(Restore(u"failing", failing),
                         {0x40003, "Error occurred while writing to the file.", kPosixBackup, "SetXattr", 172}));
}

// Swaps another file in at the target's name while the restore runs.
class SwapEntry : public R::cancel_check {
 public:
  // when counts the questions from 1; the swap happens during that question and is not repeated at
  // later ones.
  SwapEntry(std::string path, int when) : path_(std::move(path)), when_(when) {}
  bool Canceled() override {
    // Unlinking and writing anew gives the name a different inode, while the restore's descriptor
    // keeps the old one alive. Device and inode numbers of the two then differ, which is what
    // FileIsTheEntry compares.
    if (++asked_ == when_) {
      unlink(path_.c_str());
      Testing::WriteFile(path_, "impostor");
    }
    // Does not cancel, so the restore runs on and meets the impostor by itself.
    return false;
  }

 private:
  std::string path_;
  int when_;
  int asked_ = 0;
};

TEST_F(PosixRestoreTest, OwnerAndModeAreNotAppliedToAnEntrySwappedInDuringTheRestore) {
  MemoryChunks chunks{{T::kRawData, "mine"}, {T::kPosixAttributes, Attributes(entry_type::kRegular, 04755)}};
  // At question 1 the file does not exist yet, and the impostor would merely make its creation
  // fail. At question 2 the file has been created and the attribute record is still to be applied.
  SwapEntry swap(target_ + "/file", 2);
  EXPECT_TRUE(FailedWith(Restore(u"file", chunks, 0, &swap),
                         {0x40023, "Security error occurred while opening the file for writing.", kBackup,
                          "Ask4SecurityWriting", 919}));
  EXPECT_NE(Testing::ModeOf(target_ + "/file") & 07777, 04755u);
}

TEST_F(PosixRestoreTest, OwnerAndModeFailuresOfARestoredFileReadAsTheDirectorys) {
  struct Case {
    const char16_t* name;
    // A plain function pointer suffices because the lambdas below capture nothing; the call to
    // replace is chosen by a template argument.
    void (*fail)();
    const char* function;
    uint32_t line;
  };
  const Case cases[] = {
      {u"owner", [] { posix_calls_fault::FailAll<&posix_calls::Table::fchown>(EPERM); }, "SetUnixOwner", 1324},
      {u"mode", [] { posix_calls_fault::FailAll<&posix_calls::Table::fchmod>(EPERM); }, "SetUnixPermissions", 1348},
  };
  for (const Case& c : cases) {
    const std::string name = Common::ToUtf8(c.name);
    SCOPED_TRACE(name);
    c.fail();
    MemoryChunks chunks{{T::kRawData, "data"}, {T::kPosixAttributes, Attributes(entry_type::kRegular, 0600)}};
    const Common::Error error = Restore(c.name, chunks);
    // Needed inside the loop: if fchown still failed in the second case, the restore would stop at
    // the owner and not reach fchmod.
    posix_calls::RestoreAll();
    ASSERT_TRUE(FailedWith(error, {0x40014, "Access to the file is denied.", "core/file/unix/posixsp", c.function,
                                   c.line}));
    Common::Error cause = Common::Error::Adopt(error.First()->cause);
    Common::RetainRecord(error.First()->cause);
    EXPECT_EQ(ParamOf(cause, "path"), target_ + "/" + name);
    EXPECT_EQ(PosixCause(cause), EPERM);
  }
}

// sync_file_range that counts the write-backs started, and one that fails as well.
std::atomic<int> g_writeBacks{0};
// Counts and then makes the real call, so the copy runs as it would without the test. Of the
// flags, SYNC_FILE_RANGE_WRITE alone starts the write-out; the waiting ones would hold up the
// copy.
int CountWriteBack(int fd, off_t offset, off_t length, unsigned int flags) {
  ++g_writeBacks;
  EXPECT_EQ(flags, static_cast<unsigned>(SYNC_FILE_RANGE_WRITE)) << "never waits for the disk";
  return posix_calls::Sys().sync_file_range.Real()(fd, offset, length, flags);
}
int CountFailingWriteBack(int, off_t, off_t, unsigned int) {
  ++g_writeBacks;
  errno = EIO;
  return -1;
}

TEST_F(PosixRestoreTest, RawDataIsWrittenOutWhileItIsCopied) {
  constexpr size_t kStep = posix_write_back::kStep;
  // Two and a half steps: a write-back starts as each full step is passed, which makes 2, and the
  // remaining half starts none.
  const std::string steps(2 * kStep + kStep / 2, 'r');
  // Sent twice this adds up to three full steps, yet 2 write-backs are expected.
  // FlushedCopyProgress makes a new counter for each copy, so the half step left from the first is
  // not carried into the second.
  const std::string stepAndHalf(kStep + kStep / 2, 'h');
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, std::string>> chunks;
    decltype(&CountWriteBack) writeBack;
    int started;
    std::string content;
  };
  // In the last case the early write-back fails with EIO and the restore must still succeed: it is
  // a head start, and the flush that follows decides whether the data reached the disk.
  const Case cases[] = {
      {"one step in, the next not yet", {{T::kRawData, steps}}, &CountWriteBack, 2, steps},
      {"less than a step", {{T::kRawData, "small"}}, &CountWriteBack, 0, "small"},
      {"each copy counts its own steps",
       {{T::kRawData, stepAndHalf}, {T::kRawData, stepAndHalf}},
       &CountWriteBack,
       2,
       stepAndHalf + stepAndHalf},
      {"no flush, no write-back",
       {{T::kWinntStreams, R::EncodeWinntStreamHeader(1, steps.size()) + steps}},
       &CountWriteBack,
       0,
       steps},
      {"a failing write-back is left to the flush", {{T::kRawData, steps}}, &CountFailingWriteBack, 2, steps},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_writeBacks = 0;
    posix_calls::Writable().sync_file_range.Set(c.writeBack);
    MemoryChunks chunks;
    for (const auto& [type, payload] : c.chunks) chunks.Add(type, payload);
    const std::u16string name = u"file" + std::u16string(1, char16_t(u'0' + n++));
    EXPECT_EQ(Restore(name.c_str(), chunks).Code(), 0u)
        << Common::ToUtf8(dir_.GetError().Text());
    posix_calls::RestoreAll();
    EXPECT_EQ(g_writeBacks.load(), c.started);
    // Compared inside EXPECT_TRUE so that a mismatch does not print contents several steps long.
    EXPECT_TRUE(Content(target_ + "/" + Common::ToUtf8(name)) == c.content);
  }
}

TEST(PosixRestoreProcessor, WithoutTargetEveryChunkFails) {
  Testing::TempDir tmp("posix_restore");
  posix_dir dir(tmp.path());
  // Without a target the processor fails before it hands the chunk to the common code, so no file
  // is created either.
  PosixRestoreChunkProcessor processor(nullptr, dir, tmp / "x");
  MemoryChunks chunks{{T::kRawData, "data"}};
  uint8_t type = 0;
  R::restore_chunk* chunk = chunks.NextChunk(type);
  EXPECT_TRUE(HasFileError(processor.ProcessChunk(type, *chunk, chunks.Arguments()),
                           {0x40001, "Error occurred while reading the file.", kPosixBackup, "ProcessChunk", 436}));
  EXPECT_FALSE(Testing::Exists(tmp / "x"));
}

// Hostile streams: each fails with its reason, and nothing outside the target name (nor
// the victim behind a link) changes.
TEST_F(PosixRestoreTest, HostileStreamsFailCleanly) {
  const std::string fifo = Attributes(entry_type::kFifo, 0600);
  const std::string device = Attributes(entry_type::kCharDevice, 0600, R::EncodeDeviceNumbers(1, 3));
  const std::string link = Attributes(entry_type::kSymLink, 0777, victim_);
  std::string hugeLink = Attributes(entry_type::kSymLink, 0777);
  // The first four bytes are the record length, low byte first. Setting the highest to 0x7f makes
  // it almost 2 GiB, which must be rejected as a length and not used to reserve memory.
  hugeLink[0] = '\xff';  // record length 0x...ff: a text far beyond PATH_MAX
  hugeLink[3] = '\x7f';
  // The length still counts all of "abcdefgh" and is within bounds, so this fails when the text is
  // read and not when the length is checked.
  std::string linkLongerThanChunk = Cut(Attributes(entry_type::kSymLink, 0777, "abcdefgh"), 24);
  std::string xattrHuge;
  R::AppendLE16(xattrHuge, 4);
  // A header is 2 bytes of name size and 8 of value size. This one asks for a value of 2^40 bytes;
  // the bound is tested before the buffer is made, so no such allocation is tried.
  R::AppendLE64(xattrHuge, uint64_t{1} << 40);
  xattrHuge += "user";
  std::string xattrLongName;
  // 300 is over the bound for names, so the header alone is enough to fail and no name has to
  // follow.
  R::AppendLE16(xattrLongName, 300);
  R::AppendLE64(xattrLongName, 1);
  const std::string data = R::EncodeWinntStreamHeader(1, 100) + "short";
  // 2^63 is one more than a signed 64-bit file size can hold.
  const std::string hugeWinnt = R::EncodeWinntStreamHeader(1, uint64_t{1} << 63);
  // Three bytes cannot be a whole number of 16-bit characters.
  const std::string oddName = R::EncodeWinntStreamHeader(4, 0, "abc");
  const std::string longName = R::EncodeWinntStreamHeader(4, 0, std::string(2000, 'n'));
  // Announces 8 bytes of offset and 1 of data. The offset 2^63 is already past the largest
  // position in a file, so the byte must not be written.
  std::string sparseOverflow = R::EncodeWinntStreamHeader(9, 8 + 1);
  R::AppendLE64(sparseOverflow, uint64_t{1} << 63);
  sparseOverflow += "x";

  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, std::string>> chunks;
    ExpectedFileError cause;
  };
  // Expected causes that several cases share. The place number tells which check refused the
  // stream, so a case that fails for another reason does not pass by accident.
  const ExpectedFileError cutRead{0x40002, kEnd, kFileInterface, "Read", 27};
  const ExpectedFileError winntCut{0x40002, kEnd, kBackup, "RestoreWindowsStream", 705};
  const ExpectedFileError winntBad{0x4000d, kCorrupted, kBackup, "RestoreWindowsStream", 760};
  const ExpectedFileError badRecord{0x4000d, kCorrupted, kBackup, "ProcessChunk", 1301};
  const ExpectedFileError badExtra{0x4000d, kCorrupted, kBackup, "ProcessChunk", 1318};
  const ExpectedFileError contradicts{0x4000d, kCorrupted, kBackup, "MayCreate", 1093};
  // Found in RestoreExtendedAttributes, which reports its errors under the name ProcessChunk.
  const ExpectedFileError badXattr{0x4000d, kCorrupted, kPosixBackup, "ProcessChunk", 478};
  // The attribute cases begin with an empty data chunk: it creates the regular file, without which
  // attributes are dropped unread. In "attribute value cut" 18 bytes are 10 of header, 6 of
  // "user.a" and 2 of the 5 value bytes. "stream after a link" uses data that is itself cut, yet
  // expects the contradiction: the entry's kind is checked before the stream is read.
  const Case cases[] = {
      {"cut DOS attributes", {{T::kDosAttributes, "\x10\x00"}}, cutRead},
      {"cut stream header", {{T::kWinntStreams, Cut(R::EncodeWinntStreamHeader(1, 1), 10)}}, winntCut},
      {"stream data longer than the chunk", {{T::kWinntStreams, data}}, winntCut},
      {"stream name cut", {{T::kWinntStreams, Cut(R::EncodeWinntStreamHeader(4, 0, "abcd"), 22)}}, winntCut},
      {"stream name of odd size", {{T::kWinntStreams, oddName}}, winntBad},
      {"stream name beyond the bound", {{T::kWinntStreams, longName}}, winntBad},
      {"stream size beyond any file", {{T::kWinntStreams, hugeWinnt}}, winntBad},
      {"sparse block without offset",
       {{T::kWinntStreams, R::EncodeWinntStreamHeader(9, 4) + "1234"}},
       {0x4000d, kCorrupted, kBackup, "RestoreWindowsStream", 728}},
      {"sparse block offset cut", {{T::kWinntStreams, R::EncodeWinntStreamHeader(9, 12) + "123"}}, winntCut},
      {"sparse block beyond any file", {{T::kWinntStreams, sparseOverflow}}, winntBad},
      {"security data before the entry",
       {{T::kSecurity, "acl"}},
       {0x4000e, "The operation is not supported.", kBackup, "ProcessChunk", 1249}},
      {"cut times", {{T::kTimes, Cut(R::EncodeTimes(1, 2), 9)}}, cutRead},
      {"cut attribute record", {{T::kPosixAttributes, Cut(fifo, 12)}}, cutRead},
      {"attribute record too short", {{T::kPosixAttributes, Attributes(0, 0).replace(0, 1, "\x0c")}}, badRecord},
      {"unknown entry type", {{T::kPosixAttributes, Attributes(6, 0)}}, badRecord},
      {"repeated attribute record", {{T::kPosixAttributes, fifo}, {T::kPosixAttributes, fifo}}, badRecord},
      {"device without numbers", {{T::kPosixAttributes, Attributes(entry_type::kCharDevice, 0600)}}, badExtra},
      {"fifo with extra data", {{T::kPosixAttributes, Attributes(entry_type::kFifo, 0600, "x")}}, badExtra},
      {"link without text", {{T::kPosixAttributes, Attributes(entry_type::kSymLink, 0777)}}, badExtra},
      {"link text beyond PATH_MAX", {{T::kPosixAttributes, hugeLink}}, badExtra},
      {"link text with a NUL", {{T::kPosixAttributes, Attributes(entry_type::kSymLink, 0777, std::string("a\0b", 3))}}, badExtra},
      {"link text longer than the chunk", {{T::kPosixAttributes, linkLongerThanChunk}}, cutRead},
      {"data after a link", {{T::kPosixAttributes, link}, {T::kRawData, "through the link"}}, contradicts},
      {"stream after a link", {{T::kPosixAttributes, link}, {T::kWinntStreams, data}}, contradicts},
      {"data after a device", {{T::kPosixAttributes, device}, {T::kRawData, "into the device"}}, contradicts},
      {"data after a fifo", {{T::kPosixAttributes, fifo}, {T::kRawData, "into the fifo"}}, contradicts},
      {"data into a directory",
       {{T::kDosAttributes, R::EncodeDosAttributes(R::kDosDirectory)}, {T::kRawData, "x"}},
       contradicts},
      {"directory after data",
       {{T::kRawData, "x"}, {T::kPosixAttributes, Attributes(entry_type::kDirectory, 0755)}},
       contradicts},
      {"link after a directory",
       {{T::kDosAttributes, R::EncodeDosAttributes(R::kDosDirectory)}, {T::kPosixAttributes, link}},
       contradicts},
      {"attribute header cut", {{T::kRawData, ""}, {T::kExtendedAttributes, "\x04\x00\x01\x00\x00"}},
       {0x40002, kEnd, kPosixBackup, "ProcessChunk", 474}},
      {"attribute value beyond the bound", {{T::kRawData, ""}, {T::kExtendedAttributes, xattrHuge}}, badXattr},
      {"attribute name beyond the bound", {{T::kRawData, ""}, {T::kExtendedAttributes, xattrLongName}}, badXattr},
      {"attribute without name", {{T::kRawData, ""}, {T::kExtendedAttributes, R::EncodeXattr("", "v")}}, badXattr},
      {"attribute name with a NUL",
       {{T::kRawData, ""}, {T::kExtendedAttributes, R::EncodeXattr(std::string("user.\0x", 7), "v")}},
       badXattr},
      {"attribute value cut", {{T::kRawData, ""}, {T::kExtendedAttributes, Cut(R::EncodeXattr("user.a", "value"), 18)}},
       cutRead},
      {"unknown final request",
       {{T::kFinalRequests, R::EncodeFinalRequests(0x80)}},
       {0x4000d, kCorrupted, kBackup, "ProcessChunk", 1335}},
      {"unknown chunk type", {{8, "?"}}, {0x4000d, kCorrupted, kBackup, "ProcessChunk", 1340}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = u"t" + Common::FromUtf8(std::to_string(n++));
    MemoryChunks chunks;
    for (const auto& [type, payload] : c.chunks) chunks.Add(type, payload);
    EXPECT_TRUE(FailedWith(Restore(name.c_str(), chunks), c.cause));
    // A stream may fail after its entry was created, so finding the target name here is allowed.
    for (const std::string& entry : TargetEntries())
      EXPECT_EQ(entry, Common::ToUtf8(name)) << "only the target name may appear";
    // Clears the directory so that the next case sees just its own entry. A link is removed
    // itself, not the victim it points at.
    for (const std::string& entry : TargetEntries()) std::filesystem::remove(target_ + "/" + entry);
  }
}

TEST_F(PosixRestoreTest, EmptyAttributeChunkSetsNothing) {
  // An end exactly between two records is a proper end, also before the first. This differs from
  // the cut header above, where 5 of 10 bytes are present and the read fails.
  MemoryChunks chunks{{T::kRawData, "x"}, {T::kExtendedAttributes, ""}};
  EXPECT_EQ(Restore(u"file", chunks).Code(), 0u);
}

}  // namespace
