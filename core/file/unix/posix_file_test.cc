// posix_file on real files in a temporary directory: data operations, the sticky error,
// opening and its failure paths (without leaking descriptors), range locks between
// processes and holders, full media, permissions, and the file IOCTLs.
#include "core/file/unix/posix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/common/build_number.h"
#include "core/file/unix/posix_calls_fault.h"
#include "core/file/unix/posix_file_error.h"
#include "core/file/unix/posix_file_sector.h"
#include "tests/support/descriptor_count.h"
#include "tests/support/expect_file_error.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs posix_file on real files in a temporary directory and checks bytes, counts and error
// records down to module, function and line. The fixture opens, fills and reads the files;
// failures that a healthy disk won't give on demand come from replacing entries of the posix_calls
// table, which TearDown puts back. Tests that need another lock holder, a file size limit or
// another user fork a child and judge it by a pipe or its exit status.
constexpr char kPosix[] = "core/file/unix/posixsp";
// Errors from the Read and Write overloads that return the count name this module, since they turn
// a short count into an error; failed system calls name kPosix.
constexpr char kInterface[] = "core/include/file/file";
using File = std::unique_ptr<posix_file>;
using posix_calls::Table;
using posix_calls_fault::FailAll;
using posix_calls_fault::FailNth;

// fcntl as on a kernel that ignored O_CLOEXEC and then refuses FD_CLOEXEC.
int CloseOnExecCannotBeSet(int fd, int command, int argument) {
  // Claims that no descriptor flag is set, so that Open goes on to the F_SETFD that fails below.
  if (command == F_GETFD) return 0;
  if (command == F_SETFD) {
    // EMFILE has no row in the errno table, so the caller sees the default open error 0x40007.
    errno = EMFILE;
    return -1;
  }
  // Other commands reach the kernel through Real(); calling the table entry itself would come
  // straight back here.
  return posix_calls::Sys().fcntl.Real()(fd, command, argument);
}

// write as on a medium that takes at most two bytes per call.
ssize_t WriteTwoAtATime(int fd, const void* buffer, size_t length) {
  // Lengths 0 and 1 pass unchanged, so the last odd byte of a buffer still gets written.
  return posix_calls::Sys().write.Real()(fd, buffer, length < 2 ? length : 2);
}

// write that takes two bytes, then finds the medium full.
ssize_t WriteTwoThenFull(int fd, const void* buffer, size_t length) {
  // The flag lasts for the whole process: the first call after the program starts writes, and
  // later ones find the medium full even if the function is installed again.
  static std::atomic<bool> wrote{false};
  if (!wrote.exchange(true)) return WriteTwoAtATime(fd, buffer, length);
  errno = ENOSPC;
  return -1;
}

// open that records the flags it was given, and one that drops O_CLOEXEC as a kernel
// ignoring it would.
std::atomic<int> g_openFlags{0};
int RecordingOpen(const char* path, int flags, mode_t mode) {
  g_openFlags.store(flags);
  return posix_calls::Sys().open.Real()(path, flags, mode);
}
int OpenWithoutCloseOnExec(const char* path, int flags, mode_t mode) {
  return posix_calls::Sys().open.Real()(path, flags & ~O_CLOEXEC, mode);
}

class PosixFileTest : public ::testing::Test {
 protected:
  // Done here rather than at the end of each test, because a failed ASSERT leaves a test early and
  // would hand its replaced calls to the next one.
  void TearDown() override { posix_calls::RestoreAll(); }
  std::string Path(const char* name = "f") const { return dir_ / name; }
  File Open(int flags, bool manual = false, const char* name = "f") {
    // Starts from a failed error, so a successful Open is seen to reset it and a failing one to
    // replace it.
    error_ = Common::Error(1, Common::SourceFile("x").At("unset", 1));
    return File(posix_file::Open(Path(name).c_str(), flags, manual, 0644, error_));
  }
  void Put(const std::string& content, const char* name = "f") {
    // Takes the exclusive whole-file lock and drops it when f closes on return, so the file must
    // have no other lock holder at this point.
    File f = Open(O_WRONLY | O_CREAT | O_TRUNC, false, name);
    ASSERT_TRUE(f) << Common::ToUtf8(error_.Text());
    f->Write(content.data(), content.size());
  }
  // The content, read without taking a lock.
  std::string Get(const char* name = "f") {
    // A local error keeps error_ as the last Open left it, so a test can still check it after
    // calling Get.
    Common::Error error;
    File f(posix_file::Open(Path(name).c_str(), O_RDONLY, true, 0, error));
    if (!f) return "<cannot open>";
    // One read of at most 65536 bytes; the buffer is then cut to the count, so an empty file gives
    // an empty string.
    std::string content(1 << 16, '\0');
    uint64_t count = 0;
    f->Read(content.data(), content.size(), count);
    content.resize(count);
    return content;
  }

  Testing::TempDir dir_{"posix_file"};
  Common::Error error_;
};

TEST_F(PosixFileTest, ReadsWritesSeeksAndTruncates) {
  File f = Open(O_RDWR | O_CREAT);
  ASSERT_TRUE(f);
  EXPECT_FALSE(error_.Failed());
  EXPECT_EQ(f->Write("abcd", 4), 4u);
  f->Flush();
  EXPECT_EQ(f->Rewind(), 0);

  char buffer[10];
  uint64_t count = 0;
  // The overload with a count parameter reports a short read by the count alone: 10 bytes asked, 4
  // delivered, then 0 at the end, and no error in either case.
  f->Read(buffer, sizeof buffer, count);
  EXPECT_EQ(count, 4u);
  f->Read(buffer, sizeof buffer, count);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(f->ErrorPending());

  f->SeekSet(1);
  EXPECT_EQ(f->GetSize(), 4u);
  EXPECT_EQ(f->SeekCur(0), 1) << "GetSize leaves the position where it was";
  // One byte before the end of a 4-byte file is position 3.
  EXPECT_EQ(f->SeekEnd(-1), 3);
  f->Truncate(2);
  EXPECT_EQ(f->GetSize(), 2u);
  EXPECT_FALSE(f->ErrorPending());
  EXPECT_EQ(Get(), "ab");

  // A read asked for more than is left stops at the end of the file.
  f->Rewind();
  // The overload that returns the count treats the same shortage as an error: 3 bytes asked, 2
  // left after the truncation.
  EXPECT_EQ(f->Read(buffer, 3), 2u);
  EXPECT_TRUE(HasFileError(f->GetError(),
                           {0x40002, "The end of the file has been reached.", kInterface, "Read", 27}));
}

TEST_F(PosixFileTest, FailedSeekBlocksDataOperationsButNotSeeks) {
  Put("abc");
  File f = Open(O_RDWR);
  // The kernel refuses a negative position with EINVAL; 0 is the failure result here, so the
  // pending error is what tells it from a seek to the start.
  EXPECT_EQ(f->SeekSet(-1), 0);
  EXPECT_TRUE(HasFileError(f->GetError(),
                           {0x40005, "Error occurred while searching in the file.", kPosix, "Seek", 388}));
  EXPECT_EQ(PosixCause(f->GetError()), EINVAL);
  // The seek really moves the position although the error is still pending, which the read at the
  // end of the test relies on.
  EXPECT_EQ(f->SeekSet(2), 2);
  char c = 0;
  // A value no read of one byte could give, to show that a blocked Read sets the count to 0
  // instead of leaving it alone.
  uint64_t count = 7;
  f->Read(&c, 1, count);
  EXPECT_EQ(count, 0u);
  f->Write("z", 1, count);
  f->Truncate(0);
  f->Flush();
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Get(), "abc");
  f->ClearError();
  // Reads offset 2, where the seek under the pending error went; the blocked read and write in
  // between did not move it.
  f->Read(&c, 1, count);
  EXPECT_EQ(c, 'c');
}

TEST_F(PosixFileTest, ErrnoSelectsCodeAndMessage) {
  struct Case {
    uint32_t defaultCode;
    int err;
    uint32_t code;
    const char* text;
  };
  // The same errno appears under different defaults on purpose: EACCES turns 0x40003 into 0x40014
  // but leaves the lock code 0x40017 as it is. The last two rows have no entry in the table and
  // keep their default.
  const Case cases[] = {
      {0x40003, EPERM, 0x40014, "Access to the file is denied."},
      {0x40003, EACCES, 0x40014, "Access to the file is denied."},
      {0x40001, ETXTBSY, 0x40014, "Access to the file is denied."},
      {0x40017, EACCES, 0x40017, "Failed to lock the file."},
      {0x40017, EPERM, 0x40017, "Failed to lock the file."},
      {0x40017, EAGAIN, 0x40017, "Failed to lock the file."},
      {0x40007, ENOENT, 0x40011, "The specified file does not exist."},
      {0x40003, ENOMEM, 0x40006, "Not enough memory to complete the operation."},
      {0x40003, EBUSY, 0x4000b, "The drive is not ready."},
      {0x40003, ENODEV, 0x4000b, "The drive is not ready."},
      {0x40003, ENOMEDIUM, 0x4000b, "The drive is not ready."},
      {0x40007, EEXIST, 0x40013, "The file (folder) already exists."},
      {0x40003, ENOSPC, 0x40004, "The disk is full."},
      {0x40003, EROFS, 0x4000c, "The file is read-only."},
      {0x40003, EOPNOTSUPP, 0x4000e, "The operation is not supported."},
      {0x40001, EIO, 0x40001, "Error occurred while reading the file."},
      {0x40005, EINVAL, 0x40005, "Error occurred while searching in the file."},
  };
  // An invented function and line, to show that the location is passed through and not replaced by
  // one inside the helper.
  const auto at = Common::SourceFile(kPosix).At("Op", 5);
  for (const Case& c : cases) {
    const Common::Error plain = Common::PosixFileError(c.defaultCode, c.err, at);
    EXPECT_TRUE(HasFileError(plain, {c.code, c.text, kPosix, "Op", 5})) << strerror(c.err);
    EXPECT_EQ(PosixCause(plain), c.err);
    // Without a path the record has the module as its single parameter.
    EXPECT_STREQ(plain.First()->kind->GetParamNames(plain.First()), "$module");

    const Common::Error one = Common::PosixFileError(c.defaultCode, c.err, at, "/a/b");
    EXPECT_TRUE(HasFileError(one, {c.code, c.text, kPosix, "Op", 5}));
    EXPECT_STREQ(Common::RecordStringParam(*one.First(), "path"), "/a/b");
    EXPECT_STREQ(Common::RecordStringParam(*one.First(), "$module"), Common::kModuleTag);
    EXPECT_EQ(PosixCause(one), c.err);

    const Common::Error two = Common::PosixFileError(c.defaultCode, c.err, at, "/old", "/new");
    EXPECT_TRUE(HasFileError(two, {c.code, c.text, kPosix, "Op", 5}));
    EXPECT_STREQ(Common::RecordStringParam(*two.First(), "path1"), "/old");
    EXPECT_STREQ(Common::RecordStringParam(*two.First(), "path2"), "/new");
    EXPECT_EQ(PosixCause(two), c.err);
  }
}

TEST_F(PosixFileTest, WriteFailuresAndFullMedia) {
  struct Case {
    int err;
    uint32_t code;  // 0: a short count without an error
  };
  // Out of space and over the size limit are both a full medium, told by the count; EIO is a real
  // failure and leaves an error.
  for (const Case& c : {Case{EIO, 0x40003}, Case{ENOSPC, 0}, Case{EFBIG, 0}}) {
    File f = Open(O_RDWR | O_CREAT | O_TRUNC);
    f->Write("ab", 2);
    // Counting starts here, after "ab" is written: "cd" is the first call and goes through, "ef"
    // is the second and fails.
    FailNth<&Table::write>(2, c.err);
    uint64_t count = 9;
    f->Write("cd", 2, count);
    EXPECT_EQ(count, 2u);
    f->Write("ef", 2, count);
    EXPECT_EQ(count, 0u) << strerror(c.err);
    if (c.code == 0) {
      EXPECT_FALSE(f->ErrorPending()) << strerror(c.err);
    } else {
      EXPECT_TRUE(HasFileError(f->GetError(), {0x40003, "Error occurred while writing to the file.",
                                               kPosix, "Write", 361}));
      EXPECT_EQ(PosixCause(f->GetError()), c.err);
    }
    // In all three cases the failed write added nothing and the earlier ones stayed.
    EXPECT_EQ(Get(), "abcd");
  }

  Common::Error error;
  // Linux's /dev/full answers every write with ENOSPC, so the same rule is checked without a
  // replaced call.
  File full(posix_file::Open("/dev/full", O_WRONLY, true, 0, error));
  ASSERT_TRUE(full);
  uint64_t count = 9;
  full->Write("abc", 3, count);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(full->ErrorPending());
  // The overload without a count parameter has no other way to tell the caller, so the missing
  // bytes become the error 0x40004.
  full->Write("abc", 3);
  EXPECT_TRUE(HasFileError(full->GetError(), {0x40004, "The disk is full.", kInterface, "Write", 41}));
  full->ClearError();
  // The device can't be synced, and that errno isn't in the table, so the default write error
  // remains.
  full->Flush();
  EXPECT_TRUE(HasFileError(full->GetError(),
                           {0x40003, "Error occurred while writing to the file.", kPosix, "Flush", 380}));
}

TEST_F(PosixFileTest, InterruptedCallsAreMadeAgain) {
  struct Case {
    const char* call;
    // Lambdas without captures convert to plain function pointers, which keeps the cases a
    // constant table.
    void (*interruptNext)();
    void (*use)(posix_file&);
    const char* content;
  };
  // Each fault hits one call with EINTR; the repeated call reaches the kernel, so the result must
  // look as if nothing had happened. "xyz" replaces "abc" because the file is opened without
  // O_TRUNC and written from position 0.
  const Case cases[] = {
      {"read", [] { FailNth<&Table::read>(1, EINTR); },
       [](posix_file& f) {
         char buffer[4] = {};
         EXPECT_EQ(f.Read(buffer, 3), 3u);
         EXPECT_STREQ(buffer, "abc");
       },
       "abc"},
      {"write", [] { FailNth<&Table::write>(1, EINTR); },
       [](posix_file& f) { EXPECT_EQ(f.Write("xyz", 3), 3u); }, "xyz"},
      {"fsync", [] { FailNth<&Table::fsync>(1, EINTR); }, [](posix_file& f) { f.Flush(); }, "abc"},
      {"ftruncate", [] { FailNth<&Table::ftruncate>(1, EINTR); }, [](posix_file& f) { f.Truncate(1); },
       "a"},
  };
  for (const Case& c : cases) {
    // The file is filled and opened before the fault is armed; otherwise Put's own write could use
    // it up.
    Put("abc");
    File f = Open(O_RDWR);
    ASSERT_TRUE(f);
    c.interruptNext();
    c.use(*f);
    EXPECT_FALSE(f->ErrorPending()) << c.call << ": " << Common::ToUtf8(f->GetError().Text());
    f.reset();
    posix_calls::RestoreAll();
    EXPECT_EQ(Get(), c.content) << c.call;
  }
}

TEST_F(PosixFileTest, ShortWritesGoOnWithTheRest) {
  File f = Open(O_RDWR | O_CREAT | O_TRUNC);
  posix_calls::Writable().write.Set(&WriteTwoAtATime);
  // Four calls of 2, 2, 2 and 1 bytes make up the 7.
  EXPECT_EQ(f->Write("abcdefg", 7), 7u);
  EXPECT_FALSE(f->ErrorPending());
  // A short write followed by a full medium is the short count.
  posix_calls::Writable().write.Set(&WriteTwoThenFull);
  uint64_t count = 0;
  f->Write("hijk", 4, count);
  // "hi" is written, then ENOSPC ends the loop: the bytes already on the medium count, and the
  // error is dropped in favour of the short count.
  EXPECT_EQ(count, 2u);
  EXPECT_FALSE(f->ErrorPending());
  EXPECT_EQ(Get(), "abcdefghi");
}

TEST_F(PosixFileTest, FailedFileCallsReportTheirOperation) {
  struct Case {
    const char* call;
    // Makes every call of that kind fail until the table is restored, so a repeated call can't
    // hide the failure.
    void (*fail)(int);
    void (*use)(posix_file&);
    int err;
    uint32_t code;
    const char* text;
    const char* function;
    uint32_t line;
  };
  constexpr char kWriteText[] = "Error occurred while writing to the file.";
  // EFBIG is an ordinary failure for ftruncate, unlike for write, since a truncation has no count
  // to report shortage with. The ownership rows pass the current user and group, so that the real
  // fchown succeeds and the fchmod failure is reached; both steps report the same line.
  const Case cases[] = {
      {"fsync", [](int e) { FailAll<&Table::fsync>(e); }, [](posix_file& f) { f.Flush(); }, EIO, 0x40003,
       kWriteText, "Flush", 380},
      {"fsync", [](int e) { FailAll<&Table::fsync>(e); }, [](posix_file& f) { f.Flush(); }, ENOSPC,
       0x40004, "The disk is full.", "Flush", 380},
      {"ftruncate", [](int e) { FailAll<&Table::ftruncate>(e); }, [](posix_file& f) { f.Truncate(0); },
       EIO, 0x40003, kWriteText, "Truncate", 429},
      {"ftruncate", [](int e) { FailAll<&Table::ftruncate>(e); }, [](posix_file& f) { f.Truncate(9); },
       EFBIG, 0x40003, kWriteText, "Truncate", 429},
      {"fstat", [](int e) { FailAll<&Table::fstat>(e); },
       [](posix_file& f) {
         struct stat status {};
         EXPECT_FALSE(f.Status(status));
       },
       EIO, 0x40001, "Error occurred while reading the file.", "Status", 402},
      {"fchown", [](int e) { FailAll<&Table::fchown>(e); },
       [](posix_file& f) { f.SetOwnerAndMode(getuid(), getgid(), 0600); }, EPERM, 0x40014,
       "Access to the file is denied.", "SetOwnerAndMode", 409},
      {"fchmod", [](int e) { FailAll<&Table::fchmod>(e); },
       [](posix_file& f) { f.SetOwnerAndMode(getuid(), getgid(), 0600); }, EIO, 0x40003, kWriteText,
       "SetOwnerAndMode", 409},
  };
  Put("abc");
  // Taken before the loop; every file opened in it closes at the end of its round, so the count
  // must come back to this value.
  const int before = OpenDescriptorCount();
  for (const Case& c : cases) {
    File f = Open(O_RDWR);
    ASSERT_TRUE(f);
    c.fail(c.err);
    c.use(*f);
    EXPECT_TRUE(HasFileError(f->GetError(), {c.code, c.text, kPosix, c.function, c.line})) << c.call;
    EXPECT_EQ(PosixCause(f->GetError()), c.err) << c.call;
    // Also needed for the next round, which opens a file with working calls before it sets its own
    // failure.
    posix_calls::RestoreAll();
  }
  // The truncation of a truncating open fails after the lock was granted.
  FailAll<&Table::ftruncate>(EIO);
  EXPECT_FALSE(Open(O_RDWR | O_TRUNC));
  EXPECT_TRUE(HasFileError(error_, {0x40007, "Error occurred while opening the file.", kPosix, "Open", 722}));
  const Common::ErrorRecord* cause = error_.First()->cause;
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->location.line, 429u);
  posix_calls::RestoreAll();
  EXPECT_EQ(OpenDescriptorCount(), before);
  // Neither the failed Truncate(0) nor the failed truncating open removed anything, which also
  // shows that O_TRUNC was not handed to the kernel's open.
  EXPECT_EQ(Get(), "abc");
}

TEST_F(PosixFileTest, DescriptorsAreCloseOnExecFromTheOpenOn) {
  posix_calls::Writable().open.Set(&RecordingOpen);
  // The first set of flags creates the file that the other two open.
  for (const int flags : {O_RDONLY | O_CREAT, O_WRONLY, O_RDWR}) {
    File f = Open(flags);
    ASSERT_TRUE(f);
    // Checks the flag passed to open; the next line asks the kernel about the descriptor itself.
    // Setting the flag afterwards would pass the second check alone, yet leave a moment in which
    // another thread's fork and exec could inherit the descriptor.
    EXPECT_NE(g_openFlags.load() & O_CLOEXEC, 0) << flags;
    EXPECT_NE(fcntl(f->Descriptor(), F_GETFD) & FD_CLOEXEC, 0) << flags;
  }
  // Where the open ignored the flag, it is set by hand.
  posix_calls::Writable().open.Set(&OpenWithoutCloseOnExec);
  File f = Open(O_RDWR);
  ASSERT_TRUE(f);
  EXPECT_NE(fcntl(f->Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(PosixFileTest, WritingPastTheFileSizeLimitIsAFullMedium) {
  // The limit applies to a whole process and a lowered hard limit can't be raised again without
  // privilege, so it is set in a child.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Opening for write ignores SIGXFSZ (once per process), or this child would be
    // killed instead of seeing EFBIG.
    const rlimit limit{4096, 4096};
    // Exit code 2 tells a failed setup from a failed check, which is 1.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    Common::Error error;
    posix_file* f = posix_file::Open(Path().c_str(), O_WRONLY | O_CREAT, false, 0644, error);
    const std::string data(8192, 'x');
    uint64_t count = 0;
    f->Write(data.data(), data.size(), count);
    // The kernel takes 4096 of the 8192 bytes and refuses the rest with EFBIG, which ends the
    // write as a short count without an error.
    const bool shortCount = count == 4096 && !f->ErrorPending();
    // At the limit not even one byte fits, so this overload reports the disk as full.
    f->Write(data.data(), 1);
    const bool full = HasFileError(f->GetError(), {0x40004, "The disk is full.", kInterface, "Write", 41});
    // Leaves without running destructors or exit handlers; a normal return would continue the test
    // run in the child and delete the parent's temporary directory.
    _exit(shortCount && full ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixFileTest, ReadOnlyDescriptorRefusesWrites) {
  Put("abc");
  File f = Open(O_RDONLY);
  // The descriptor was opened without write access, so the kernel answers EBADF; that has no row
  // in the table and the default write error stays.
  f->Write("x", 1);
  EXPECT_TRUE(HasFileError(f->GetError(),
                           {0x40003, "Error occurred while writing to the file.", kPosix, "Write", 361}));
  EXPECT_EQ(PosixCause(f->GetError()), EBADF);
  f->ClearError();
  f->Truncate(1);
  EXPECT_TRUE(HasFileError(f->GetError(), {0x40003, "Error occurred while writing to the file.", kPosix,
                                           "Truncate", 429}));
  EXPECT_EQ(Get(), "abc");
}

TEST_F(PosixFileTest, OpenFailuresLeaveNoDescriptorOpen) {
  Put("keep");
  // Its exclusive lock on "f" is what the last two cases run into.
  File holder = Open(O_RDWR);
  ASSERT_TRUE(holder);
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);

  struct Case {
    const char* name;
    int flags;
    bool manual;
    bool closeOnExecFails;  // the open ignored O_CLOEXEC and setting it by hand fails
    uint32_t code;
    const char* text;
    uint32_t line;
    const char* path;  // expected "path" parameter, or null
  };
  // The line tells which step refused: 671 the open itself, 697 the close-on-exec flag, 708 the
  // lock. Opening the directory "sub" for writing fails in the kernel with an errno outside the
  // table and keeps 0x40007, while the O_EXCL case ends before any lock is tried. The lock cases
  // expect no path check, only the lock error as cause.
  const Case cases[] = {
      {"missing", O_RDONLY, false, false, 0x40011, "The specified file does not exist.", 671,
       "missing"},
      {"sub", O_RDWR, false, false, 0x40007, "Error occurred while opening the file.", 671,
       "sub"},
      {"f", O_RDWR | O_CREAT | O_EXCL, false, false, 0x40013,
       "The file (folder) already exists.", 671, "f"},
      {"g", O_RDWR | O_CREAT, false, true, 0x40007,
       "Error occurred while opening the file.", 697, "g"},
      {"f", O_RDONLY, false, false, 0x40014, "Access to the file is denied.", 708, nullptr},
      {"f", O_WRONLY | O_TRUNC, false, false, 0x40014, "Access to the file is denied.", 708,
       nullptr},
  };
  // Includes the holder's descriptor, which matters for the last count in this test.
  const int before = OpenDescriptorCount();
  for (const Case& c : cases) {
    if (c.closeOnExecFails) posix_calls::Writable().fcntl.Set(&CloseOnExecCannotBeSet);
    File f = Open(c.flags, c.manual, c.name);
    posix_calls::RestoreAll();
    EXPECT_FALSE(f) << c.name;
    EXPECT_TRUE(HasFileError(error_, {c.code, c.text, kPosix, "Open", c.line})) << c.name;
    if (c.path != nullptr) {
      EXPECT_EQ(Common::RecordStringParam(*error_.First(), "path"), Path(c.path));
    } else {
      // The cause is the refused lock.
      const Common::Error cause = Common::Error::Adopt((Common::RetainRecord(error_.First()->cause),
                                                        error_.First()->cause));
      EXPECT_TRUE(HasFileError(cause, {0x40017, "Failed to lock the file.", kPosix, "DoLockFileHandle", 189}));
    }
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
  // Releases the exclusive lock, so that the open below gets past locking and fails at the
  // truncation.
  holder.reset();
  EXPECT_EQ(Get(), "keep") << "a truncating open refused by the lock empties nothing";

  // A truncation that fails after the lock was granted.
  File f = Open(O_RDONLY | O_TRUNC);
  EXPECT_FALSE(f);
  EXPECT_TRUE(HasFileError(error_, {0x40007, "Error occurred while opening the file.", kPosix, "Open", 722}));
  EXPECT_EQ(Common::RecordStringParam(*error_.First(), "path"), Path());
  const Common::ErrorRecord* cause = error_.First()->cause;
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->location.line, 429u);
  EXPECT_EQ(OpenDescriptorCount(), before - 1) << "the holder is gone too";
}

TEST_F(PosixFileTest, WholeFileLocksAtOpenAndTruncationAfterTheLock) {
  Put("content");
  {
    File reader1 = Open(O_RDONLY), reader2 = Open(O_RDONLY);
    EXPECT_TRUE(reader1 && reader2) << "readers share";
    // The shared locks of both readers stand against the exclusive one, and the open fails at once
    // instead of waiting.
    EXPECT_FALSE(Open(O_WRONLY)) << "a writer waits for no reader";
    // Range operations of a file that locked at open do nothing.
    reader1->LockShared(0, 1, false);
    reader1->Unlock(0, 1);
    EXPECT_FALSE(reader1->ErrorPending());
  }
  File writer = Open(O_WRONLY | O_TRUNC);
  ASSERT_TRUE(writer);
  // O_TRUNC took effect once the exclusive lock was granted.
  EXPECT_EQ(writer->GetSize(), 0u);
  writer->LockExclusive(0, 0, false);
  EXPECT_FALSE(writer->ErrorPending());
  EXPECT_FALSE(Open(O_RDONLY));
  writer.reset();
  File manual = Open(O_RDWR | O_TRUNC, true);
  ASSERT_TRUE(manual) << "manual locking takes no lock at open";
}

TEST_F(PosixFileTest, RangeLocksBetweenHoldersInOneProcess) {
  Put("0123456789");
  // Both files belong to this process, so the refusals below show that a lock belongs to the open
  // file and not to the process. Classic record locks owned by a process would let b through.
  File a = Open(O_RDWR, true), b = Open(O_RDWR, true);
  a->LockExclusive(0, 5, false);
  ASSERT_FALSE(a->ErrorPending());
  // Byte 2 lies inside a's range of bytes 0 to 4.
  b->LockShared(2, 1, false);
  EXPECT_TRUE(HasFileError(b->GetError(),
                           {0x40017, "Failed to lock the file.", kPosix, "DoLockFileHandle", 189}));
  b->ClearError();
  // Bytes 5 to 9 begin right after a's range; an end counted one too far would make them collide.
  b->LockExclusive(5, 5, false);
  EXPECT_FALSE(b->ErrorPending()) << "disjoint ranges";
  // Closing a third descriptor of the file keeps a's lock.
  Open(O_RDONLY, true).reset();
  b->LockShared(0, 1, false);
  EXPECT_TRUE(b->ErrorPending());
  b->ClearError();
  a->Unlock(0, 5);
  // Waiting is allowed here, but a has just released the range, so it is granted at once; if
  // Unlock had failed, this call would hang.
  b->LockShared(0, 1, true);
  EXPECT_FALSE(b->ErrorPending());
}

TEST_F(PosixFileTest, RangeLockHeldByAnotherProcess) {
  Put("0123456789");
  // The first pipe tells the parent that the child's lock is in place, the second tells the child
  // to let go, so the order doesn't depend on timing.
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Common::Error error;
    posix_file* f = posix_file::Open(Path().c_str(), O_RDWR, true, 0, error);
    // Locks bytes 0 to 3; the outcome travels to the parent as 'y' or 'n'.
    f->LockExclusive(0, 4, false);
    char c = f->ErrorPending() ? 'n' : 'y';
    (void)!write(toParent[1], &c, 1);
    (void)!read(toChild[0], &c, 1);  // hold until told
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried its lock; asking earlier could find the range still free.
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // The parent and the child each open the file after the fork. A descriptor inherited across it
  // would share the lock, and no conflict would arise.
  File f = Open(O_RDWR, true);
  // Bytes 3 and 4: byte 3 alone overlaps the child's range, and that is enough for a refusal.
  f->LockShared(3, 2, false);
  EXPECT_TRUE(HasFileError(f->GetError(),
                           {0x40017, "Failed to lock the file.", kPosix, "DoLockFileHandle", 189}));
  EXPECT_FALSE(Open(O_RDONLY)) << "a whole-file lock at open is refused too";
  f->ClearError();
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  f->LockShared(3, 2, true);  // granted once the child's descriptor is gone
  EXPECT_FALSE(f->ErrorPending());
  int status = 0;
  waitpid(child, &status, 0);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(PosixFileTest, UnprivilegedUserIsDeniedAccess) {
  Put("secret");
  // Opens the directory to other users, so that the refusal comes from the file's own permission
  // bits and not from the path.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(Path().c_str(), 0600), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid the process no longer has the right to change it.
    // Both need a privileged user; otherwise the child exits with 2 and the test fails.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    Common::Error error;
    posix_file* f = posix_file::Open(Path().c_str(), O_RDONLY, false, 0, error);
    const bool denied = f == nullptr &&
                        HasFileError(error, {0x40014, "Access to the file is denied.", kPosix, "Open", 671}) &&
                        PosixCause(error) == EACCES;
    _exit(denied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixFileTest, ControlRequests) {
  File f = Open(O_RDWR | O_CREAT);
  const std::string block(3 * 4096, 'a');
  f->Write(block.data(), block.size());
  // A file system may put off choosing disk blocks until data is written out, so the block lookup
  // below needs the flush first.
  f->Flush();

  // Sector of a written position, then of a hole.
  file_ioctl::get_sector sector;
  // Byte 4608 is sector 9 of the file. With 4096-byte blocks of 8 sectors that is block 1, sector
  // 1 inside it.
  f->SeekSet(4096 + 512);
  f->IOCTL(sector.header);
  ASSERT_FALSE(f->ErrorPending()) << Common::ToUtf8(f->GetError().Text());
  EXPECT_NE(sector.sector, UINT64_MAX);
  // Physical blocks start at multiples of 8 sectors, so the remainder survives the mapping; the 7
  // sectors from here to the block's end are the count.
  EXPECT_EQ(sector.sector % 8, 1u);
  EXPECT_EQ(sector.sector_count, 7u);
  // Grows the file from 12288 bytes to 1 MiB without writing, so the position 512 KiB lies in a
  // hole.
  f->Truncate(1 << 20);
  f->SeekSet(1 << 19);
  f->IOCTL(sector.header);
  EXPECT_EQ(sector.sector, UINT64_MAX);

  // Raw pass-through keeps the last error out of it.
  int available = -1;
  file_ioctl::raw_ioctl raw;
  raw.request = FIONREAD;
  raw.argument = reinterpret_cast<uintptr_t>(&available);
  // FIONREAD gives the bytes from the position to the end, so from 0 it is the whole 1 MiB.
  f->SeekSet(0);
  f->IOCTL(raw.header);
  EXPECT_EQ(raw.result, 0);
  EXPECT_EQ(available, 1 << 20);
  raw.request = 0x7fff;
  // The failure comes back in the request's own result and error fields, so the file stays usable
  // without ClearError.
  f->IOCTL(raw.header);
  EXPECT_EQ(raw.result, -1);
  EXPECT_EQ(raw.error, ENOTTY);
  EXPECT_FALSE(f->ErrorPending());

  // Inode flags round trip.
  file_ioctl::inode_flags flags{{file_ioctl::kGetInodeFlags}};
  f->IOCTL(flags.header);
  ASSERT_FALSE(f->ErrorPending());
  flags.header.code = file_ioctl::kSetInodeFlags;
  // Added to the flags just read, so that the others are written back unchanged.
  flags.flags |= FS_NODUMP_FL;
  f->IOCTL(flags.header);
  // The upper half is filled with ones to show that reading replaces all 64 bits, not just the
  // lower 32 that the kernel supplies.
  flags = {{file_ioctl::kGetInodeFlags}, 0xFFFFFFFF00000000ull};
  f->IOCTL(flags.header);
  EXPECT_EQ(flags.flags & ~uint64_t{0xFFFFFFFF}, 0u) << "only the kernel's flags";
  EXPECT_TRUE(flags.flags & FS_NODUMP_FL);

  // Punching a hole keeps the size.
  file_ioctl::discard_range discard;
  // Bytes 4096 to 8191, one whole block that still held 'a'.
  discard.offset = 4096;
  discard.length = 4096;
  f->IOCTL(discard.header);
  EXPECT_FALSE(f->ErrorPending());
  EXPECT_EQ(f->GetSize(), uint64_t{1} << 20);
  // Starts as 'a', the old content, so the zero can come from nothing but the read at byte 4103
  // inside the hole.
  char c = 'a';
  f->SeekSet(4096 + 7);
  f->Read(&c, 1);
  EXPECT_EQ(c, '\0');

  // Append mode.
  ioctl_request append{file_ioctl::kSetAppendMode};
  f->IOCTL(append);
  f->Truncate(2);
  // In append mode the position doesn't matter for writing: after the truncation to "aa" the 'z'
  // goes to the end and not over the first byte.
  f->SeekSet(0);
  f->Write("z", 1);
  EXPECT_EQ(Get(), "aaz");

  // An unknown code, and the pending error that blocks every request.
  ioctl_request unknown{FourCharCode("ZZZZ")};
  f->IOCTL(unknown);
  EXPECT_TRUE(HasFileError(f->GetError(), {0x4000e, "The operation is not supported.",
                                           "core/common/file_object", "IOCTL", 30}));
  // Comparing the record's address shows that the blocked request left the very same error in
  // place, not an equal new one.
  const Common::ErrorRecord* pending = f->GetError().First();
  f->IOCTL(append);
  EXPECT_EQ(f->GetError().First(), pending);
}

TEST_F(PosixFileTest, FileTimesBeforeAndAfter1970) {
  File f = Open(O_RDWR | O_CREAT);
  struct Case {
    int64_t ms;
    time_t seconds;
    long nanoseconds;
  };
  // The nanoseconds of a file time must be 0 to 999999999, so times before 1970 round the seconds
  // down: -1500 ms is -2 s plus 500000000 ns. -2000 ms divides evenly and must not lose a further
  // second.
  for (const Case& c : {Case{1234567, 1234, 567000000}, Case{-1500, -2, 500000000}, Case{-2000, -2, 0},
                        Case{-1, -1, 999000000}}) {
    file_ioctl::file_times times;
    times.modify_ms = c.ms;
    // One second apart, so swapped times would show; a whole second leaves the nanoseconds equal
    // for both.
    times.access_ms = c.ms - 1000;
    f->IOCTL(times.header);
    ASSERT_FALSE(f->ErrorPending()) << c.ms;
    struct stat status {};
    ASSERT_EQ(fstat(f->Descriptor(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, c.seconds) << c.ms;
    EXPECT_EQ(status.st_mtim.tv_nsec, c.nanoseconds) << c.ms;
    EXPECT_EQ(status.st_atim.tv_sec, c.seconds - 1) << c.ms;
    EXPECT_EQ(status.st_atim.tv_nsec, c.nanoseconds) << c.ms;
  }
}

TEST(PosixFileSector, SplitsPositionsAndRefusesUnmappableOnes) {
  struct Case {
    int blockSize;
    uint64_t position;
    bool mapped;
    uint64_t perBlock, block, remainder;
  };
  // In the first row 4615 / 512 is sector 9, and 9 split by 8 sectors per block is block 1,
  // remainder 1; the 7 odd bytes drop out. The last two rows stand on either side of the largest
  // block number that fits.
  const Case cases[] = {
      {4096, 4096 + 512 + 7, true, 8, 1, 1},
      {512, 1536, true, 1, 3, 0},
      {1024, 511, true, 2, 0, 0},
      {0, 4096, false, 0, 0, 0},    // FIBMAP's block size unknown
      {256, 4096, false, 0, 0, 0},  // a block smaller than a sector
      {-4096, 0, false, 0, 0, 0},
      {4096, (uint64_t{INT32_MAX} + 1) * 4096, false, 0, 0, 0},  // beyond 32-bit block numbers
      {4096, uint64_t{INT32_MAX} * 4096, true, 8, INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    const auto split = posix_file_sector::SplitPosition(c.blockSize, c.position);
    ASSERT_EQ(split.has_value(), c.mapped) << c.blockSize << " " << c.position;
    // For refused positions the remaining columns mean nothing.
    if (!split) continue;
    EXPECT_EQ(split->sectorsPerBlock, c.perBlock);
    EXPECT_EQ(static_cast<uint64_t>(split->blockIndex), c.block);
    EXPECT_EQ(split->remainder, c.remainder);
  }
  const posix_file_sector::Split split{8, 0, 3};
  EXPECT_EQ(posix_file_sector::PhysicalSector(0, split), UINT64_MAX) << "a hole";
  // The product is formed in 64 bits; in 32 bits INT32_MAX * 8 would wrap.
  EXPECT_EQ(posix_file_sector::PhysicalSector(INT32_MAX, split), uint64_t{INT32_MAX} * 8 + 3)
      << "no truncation to 32 bits";
  // The block number is read as unsigned, so -1 stands for block 4294967295; widening it with its
  // sign would give a huge wrong sector.
  EXPECT_EQ(posix_file_sector::PhysicalSector(-1, split), uint64_t{UINT32_MAX} * 8 + 3);
}

}  // namespace
