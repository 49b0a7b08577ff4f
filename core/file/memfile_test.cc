// Common::MemoryFile: positions beyond the end and below 0, the 1 GiB limit, the
// exact read and write-all operations on top of it, and the unsupported defaults.
#include "core/file/memfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "tests/support/expect_file_error.h"

// Allocations of this size or more fail while a test asks for it. The sanitizer
// runtimes bring their own operator new, which must not be mixed with this one.
#if defined(__SANITIZE_ADDRESS__)
#define MEMFILE_TEST_OWN_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MEMFILE_TEST_OWN_NEW 0
#endif
#endif
#ifndef MEMFILE_TEST_OWN_NEW
// The macro is always defined as 0 or 1, because ExhaustedMemoryLeavesContentAndPosition also
// tests it in an ordinary if.
#define MEMFILE_TEST_OWN_NEW 1
#endif

// SIZE_MAX lets ordinary requests through. The constructor is constexpr, so the value is in place
// before any dynamic initializer allocates.
static std::atomic<size_t> g_refuseFrom{SIZE_MAX};

#if MEMFILE_TEST_OWN_NEW
void* operator new(size_t size) {
  if (size >= g_refuseFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replacement pair allocates with malloc, which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

namespace Common {
namespace {

// Expected source tags: kMemfile for errors raised by the memory file itself, kInterface for those
// raised by the interface methods it inherits.
constexpr char kMemfile[] = "core/file/memfile";
constexpr char kInterface[] = "core/include/file/file";

class MemoryFileTest : public ::testing::Test {
 protected:
  // An empty file has null data, which must not reach the std::string constructor. The length is
  // passed explicitly because the content may hold zero bytes.
  std::string Content() {
    const auto* data = static_cast<const char*>(file_->GetData());
    return data ? std::string(data, file_->GetSize()) : std::string();
  }
  std::unique_ptr<MemoryFile> file_{MemoryFile::Create()};
};

TEST_F(MemoryFileTest, WriteBeyondTheEndFillsTheGapWithZeros) {
  EXPECT_EQ(file_->GetData(), nullptr);
  EXPECT_EQ(file_->SeekSet(10), 10);
  // Place first resizes the empty content to 10 zero bytes; the overlap is then 0, so both letters
  // are appended and the size becomes 12.
  EXPECT_EQ(file_->Write("ab", 2), 2u);
  EXPECT_EQ(Content(), std::string(10, '\0') + "ab");
  // Overwriting runs past the end and extends the content.
  file_->SeekSet(11);
  // With 12 bytes and position 11 the overlap is 1: X replaces b, and YZ is appended.
  file_->Write("XYZ", 3);
  EXPECT_EQ(Content(), std::string(10, '\0') + "aXYZ");
  EXPECT_FALSE(file_->ErrorPending());
}

TEST_F(MemoryFileTest, ReadsStopAtTheEndAndBelowZero) {
  file_->Write("abcd", 4);
  char buffer[10] = {};
  // Starts at a value no case expects, so a Read that returned early without setting the count
  // would show.
  uint64_t count = 99;
  struct Case {
    int64_t position;
    uint64_t expected;
  };
  for (const Case& c : {Case{0, 4}, Case{3, 1}, Case{4, 0}, Case{100, 0}, Case{-1, 0}}) {
    file_->SeekSet(c.position);
    file_->Read(buffer, sizeof buffer, count);
    EXPECT_EQ(count, c.expected) << "at " << c.position;
  }
  EXPECT_FALSE(file_->ErrorPending());
  EXPECT_EQ(file_->SeekEnd(0), 4);
  file_->Read(buffer, 1, count);
  EXPECT_EQ(count, 0u);
}

TEST_F(MemoryFileTest, ExactReadReportsTheEndOnlyForAShortRead) {
  file_->Write("abc", 3);
  file_->Rewind();
  char buffer[4];
  EXPECT_EQ(file_->Read(buffer, 0), 0u);
  EXPECT_FALSE(file_->ErrorPending());
  // The three bytes present are still delivered and counted; the error only reports that the
  // fourth was lacking.
  EXPECT_EQ(file_->Read(buffer, 4), 3u);
  EXPECT_TRUE(HasFileError(file_->GetError(),
                           {0x40002, "The end of the file has been reached.", kInterface, "Read", 27}));
  // The error is sticky: nothing moves until it is cleared.
  file_->Rewind();
  EXPECT_EQ(file_->Read(buffer, 1), 0u);
  EXPECT_EQ(file_->Write("z", 1), 0u);
  EXPECT_EQ(Content(), "abc");
  file_->ClearError();
  // Seeking does not check for a pending error, so the Rewind above took effect and this read
  // starts at the first byte.
  EXPECT_EQ(file_->Read(buffer, 1), 1u);
}

TEST_F(MemoryFileTest, WriteAllTakesOverTheBufferOnlyOfAnEmptyFileAtItsStart) {
  // Long enough to live on the heap. Characters stored inside the string object would be copied by
  // the swap, and the pointer comparison below would fail.
  std::string bytes(1000, 'x');
  const char* buffer = bytes.data();
  EXPECT_EQ(file_->WriteAll(bytes), 1000u);
  EXPECT_EQ(file_->GetData(), buffer);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(file_->SeekCur(0), 1000);

  // A buffer mostly empty is copied.
  file_.reset(MemoryFile::Create());
  bytes.assign(1000, 'y');
  // Capacity is now at least 4000, so 1000 used bytes are less than half of it and WriteAll
  // copies. The pointer is fetched again afterwards because reserve may move the buffer.
  bytes.reserve(4000);
  buffer = bytes.data();
  EXPECT_EQ(file_->WriteAll(bytes), 1000u);
  EXPECT_NE(file_->GetData(), buffer);
  EXPECT_EQ(Content(), std::string(1000, 'y'));

  // Anywhere else it writes like Write: over the content, past its end, at the position.
  struct Case {
    std::string before;
    int64_t position;
    std::string expected;
  };
  // The last case has empty content but position 2, so the takeover is refused and an ordinary
  // write puts two zero bytes before the text.
  const Case cases[] = {
      {"abcd", 4, "abcdef"},
      {"abcd", 1, "aefd"},
      {"", 2, std::string("\0\0ef", 4)},
  };
  for (const Case& c : cases) {
    file_.reset(MemoryFile::Create());
    file_->Write(c.before.data(), c.before.size());
    file_->SeekSet(c.position);
    bytes = "ef";
    EXPECT_EQ(file_->WriteAll(bytes), 2u);
    EXPECT_EQ(Content(), c.expected) << c.before << " at " << c.position;
    EXPECT_EQ(file_->SeekCur(0), c.position + 2);
    EXPECT_TRUE(bytes.empty());
  }

  // A pending error stops it, as it stops Write.
  file_.reset(MemoryFile::Create());
  const Common::Error pending(0x40001, SourceFile("x").At("y", 1));
  file_->SetError(pending);
  bytes = "ef";
  EXPECT_EQ(file_->WriteAll(bytes), 0u);
  EXPECT_EQ(file_->GetSize(), 0u);
  EXPECT_EQ(file_->GetError().First(), pending.First());
}

TEST_F(MemoryFileTest, TruncateBelowThePositionKeepsIt) {
  file_->Write("abcdef", 6);
  // Truncate changes only the content: position 6 now lies beyond the 2 bytes left. The later
  // write fills offsets 2 to 5 with zeros, so the cut-off cdef does not reappear.
  file_->Truncate(2);
  EXPECT_EQ(file_->SeekCur(0), 6);
  char buffer[2];
  uint64_t count = 9;
  file_->Read(buffer, 2, count);
  EXPECT_EQ(count, 0u);
  file_->Write("z", 1);
  EXPECT_EQ(Content(), std::string("ab\0\0\0\0z", 7));
  file_->Truncate(9);
  EXPECT_EQ(Content(), std::string("ab\0\0\0\0z\0\0", 9));
}

TEST_F(MemoryFileTest, WritesStopAtTheOneGibLimit) {
  // A length equal to the limit is accepted; only a larger one is refused. This really allocates
  // the content, and the checks below index its last byte, hence the ASSERT.
  file_->Truncate(MemoryFile::kMaxSize);
  ASSERT_FALSE(file_->ErrorPending());
  EXPECT_EQ(file_->GetSize(), MemoryFile::kMaxSize);

  file_->SeekSet(MemoryFile::kMaxSize - 1);
  uint64_t count = 0;
  file_->Write("wxyz", 4, count);
  EXPECT_EQ(count, 1u);
  EXPECT_FALSE(file_->ErrorPending()) << "the limit shows as a short count only";
  EXPECT_EQ(static_cast<const char*>(file_->GetData())[MemoryFile::kMaxSize - 1], 'w');

  // As an unsigned value -1 is far above kMaxSize, so the same comparison in Write turns away both
  // positions.
  for (int64_t position : {int64_t{MemoryFile::kMaxSize}, int64_t{-1}}) {
    file_->SeekSet(position);
    file_->Write("a", 1, count);
    EXPECT_EQ(count, 0u) << position;
  }
  EXPECT_EQ(file_->GetSize(), MemoryFile::kMaxSize);
  // The position is still -1 from the loop. The form without a count argument turns the short
  // count into an error.
  file_->Write("a", 1);
  EXPECT_TRUE(HasFileError(file_->GetError(), {0x40004, "The disk is full.", kInterface, "Write", 41}));
}

TEST_F(MemoryFileTest, TruncateBeyondTheLimitIsRefused) {
  file_->Write("abc", 3);
  file_->Truncate(MemoryFile::kMaxSize + 1);
  EXPECT_TRUE(HasFileError(file_->GetError(), {0x40003, "Error occurred while writing to the file.",
                                               kMemfile, "Truncate", 110}));
  EXPECT_EQ(Content(), "abc");
}

TEST_F(MemoryFileTest, LocksAndControlRequestsAreNotSupported) {
  struct Case {
    void (*call)(MemoryFile&);
    const char* file;
    const char* function;
    uint32_t line;
  };
  const Case cases[] = {
      {[](MemoryFile& f) { f.LockShared(0, 1, false); }, kInterface, "LockShared", 94},
      {[](MemoryFile& f) { f.LockExclusive(0, 1, true); }, kInterface, "LockExclusive", 105},
      {[](MemoryFile& f) { f.Unlock(0, 1); }, kInterface, "Unlock", 79},
      {[](MemoryFile& f) {
         ioctl_request request{file_ioctl::kSetAppendMode};
         f.IOCTL(request);
       },
       "core/common/file_object", "IOCTL", 30},
  };
  for (const Case& c : cases) {
    // Each call must start without an error, since a pending one is kept rather than replaced, as
    // the second half of the loop checks.
    file_->ClearError();
    c.call(*file_);
    EXPECT_TRUE(HasFileError(file_->GetError(),
                             {0x4000e, "The operation is not supported.", c.file, c.function, c.line}));
    // A pending error is left as it was.
    const Common::Error pending(0x40001, SourceFile("x").At("y", 1));
    file_->SetError(pending);
    c.call(*file_);
    EXPECT_EQ(file_->GetError().First(), pending.First()) << c.function;
  }
}

TEST_F(MemoryFileTest, ExhaustedMemoryLeavesContentAndPosition) {
  if (!MEMFILE_TEST_OWN_NEW) GTEST_SKIP() << "allocation failures need this program's operator new";
  file_->Write("abc", 3);
  file_->SeekSet(2);
  // Built before the threshold is lowered, because its own 2 MiB allocation would be refused too.
  const std::string big(2 << 20, 'x');
  g_refuseFrom = 1 << 20;
  uint64_t count = 9;
  file_->Write(big.data(), big.size(), count);
  // Lifted before the checks, so that nothing they allocate can be refused.
  g_refuseFrom = SIZE_MAX;
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(HasFileError(file_->GetError(), {0x40006, "Not enough memory to complete the operation.",
                                               kMemfile, "Write", 99}));
  EXPECT_EQ(Content(), "abc");
  EXPECT_EQ(file_->SeekCur(0), 2);

  // Without this, Truncate would return at the pending error and never try to allocate its 4 MiB.
  file_->ClearError();
  g_refuseFrom = 1 << 20;
  file_->Truncate(4 << 20);
  g_refuseFrom = SIZE_MAX;
  EXPECT_TRUE(HasFileError(file_->GetError(), {0x40006, "Not enough memory to complete the operation.",
                                               kMemfile, "Truncate", 122}));
  EXPECT_EQ(Content(), "abc");
}

}  // namespace
}  // namespace Common
