// Error values: creation, sharing, release, POSIX causes and the out-of-memory fallback.
#include "core/common/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "core/common/current_catalogue.h"

// Allocation failure on demand: the error model allocates with nothrow new. The
// ThreadSanitizer runtime defines that operator itself, so there it cannot be replaced
// and the out-of-memory case is left to the other builds.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRISKO_NO_NEW_REPLACEMENT 1
#endif
#endif

#ifndef BRISKO_NO_NEW_REPLACEMENT
// Checks error values both through their own calls and through the records behind them: a test
// builds an Error, copies, moves or adds a cause to it, then compares codes, texts and record
// pointers. Destruction is observed through a record kind that counts in g_destroyed, so tests
// that read the counter set it to zero first. Allocation failure is switched on through
// g_failNothrowNew, which the replaced nothrow operator new reads on every call; OutOfMemory sets
// it for one scope.
static std::atomic<bool> g_failNothrowNew{false};
// Only the nothrow form looks at the flag, so strings, vectors and the test framework keep
// allocating while it is set. The catch turns a real bad_alloc into null, because an exception
// leaving a noexcept function would end the process.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_failNothrowNew.load()) return nullptr;
  try {
    return ::operator new(size);  // pairs with the plain delete the records are freed with
  } catch (...) {
    return nullptr;
  }
}
#endif

namespace Common {
namespace {

constexpr SourceFile kTestSource{"core/common/error_test"};

#ifndef BRISKO_NO_NEW_REPLACEMENT
// Do not nest these: the inner destructor clears the one flag and ends the failure for the outer
// scope too.
struct OutOfMemory {
  OutOfMemory() { g_failNothrowNew = true; }
  ~OutOfMemory() { g_failNothrowNew = false; }
};
#endif

// A kind that counts how many of its records were destroyed.
std::atomic<int> g_destroyed{0};
// Counts blocks given back, not references dropped, which lets a test tell a release from a
// destruction.
void CountingDestroy(ErrorRecord* r) {
  ++g_destroyed;
  FreeRecordBlock(r);
}
// The size must match the one Counting allocates; this kind keeps nothing behind the plain record.
ErrorRecord* CountingClone(const ErrorRecord* r) { return CloneRecordBlock(r, sizeof(ErrorRecord)); }
void NoText(const ErrorRecord*, std::u16string& t) { t.clear(); }
uint64_t NoInt(const ErrorRecord*, const char*) { return 0; }
const char* Module(const ErrorRecord*, const char* n) { return ModuleStringParam(n); }
const char16_t* NoWide(const ErrorRecord*, const char*) { return nullptr; }
const char* Names(const ErrorRecord*) { return "$module"; }
// The entries are positional: destroy, clone, text, integer, narrow string, wide string, parameter
// names.
constexpr ErrorKind kCountingKind{CountingDestroy, CountingClone, NoText, NoInt, Module, NoWide, Names};

// Stores cause without retaining it, so the new record takes over one reference. A caller whose
// own Error still holds the cause must add a reference with RetainRecord before either holder lets
// go.
Error Counting(uint32_t code, ErrorRecord* cause = nullptr) {
  ErrorRecord* r = AllocateRecord(sizeof(ErrorRecord), code, &kCountingKind, kTestSource.At("Counting", 10));
  r->cause = cause;
  return Error::Adopt(r);
}

// A null First() is what success looks like: with code 0 no record is kept, even when a text is
// given.
TEST(ErrorTest, CodeZeroIsSuccessWhateverTheText) {
  Error plain(0, kTestSource.At("f", 1));
  Error narrow(0, kTestSource.At("f", 1), "ignored");
  Error wide(0, kTestSource.At("f", 1), u"ignored");
  for (const Error* e : {&plain, &narrow, &wide}) {
    EXPECT_EQ(e->Code(), 0u);
    EXPECT_FALSE(e->Failed());
    EXPECT_EQ(e->First(), nullptr);
  }
  EXPECT_EQ(Success().First(), nullptr);
}

TEST(ErrorTest, TextsReadBackInBothWidths) {
  struct Case {
    Error error;
    std::u16string text;
  };
  // The byte E9 must widen to the single unit 00E9, while U+1F600 is two 16-bit units that must
  // come back unchanged. The cast on nullptr selects the narrow constructor, since a bare nullptr
  // would fit both pointer overloads. A null text and no text must both read as empty.
  const Case cases[] = {
      {Error(0x40011, kTestSource.At("f", 5), "narrow \xE9"), u"narrow \u00E9"},
      {Error(0x40011, kTestSource.At("f", 5), u"wide \u00FC\U0001F600"), u"wide \u00FC\U0001F600"},
      {Error(0x40011, kTestSource.At("f", 5), static_cast<const char*>(nullptr)), u""},
      {Error(0x40011, kTestSource.At("f", 5)), u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.Code(), 0x40011u);
    EXPECT_EQ(c.error.Text(), c.text);
    EXPECT_STREQ(RecordStringParam(*c.error.First(), "$module"), Common::kModuleTag);
    // One letter short of the real name, so a lookup that accepts prefixes fails here.
    EXPECT_EQ(RecordStringParam(*c.error.First(), "$modul"), nullptr);
    EXPECT_STREQ(c.error.First()->kind->GetParamNames(c.error.First()), "$module");
  }
}

// A catalogue text is referenced, any other text copied: changing the bytes after the
// error was made shows which one happened.
TEST(ErrorTest, CatalogueTextsAreReferencedOthersCopied) {
  // The block opens with its own size in bytes, 32 units * 2 = 64, and the text starts at unit 4,
  // which is byte 8, clear of that number.
  alignas(4) char16_t catalogue[32] = {};
  const uint32_t size = sizeof catalogue;
  std::memcpy(catalogue, &size, sizeof size);
  std::u16string text = u"inside";
  std::memcpy(catalogue + 4, text.c_str(), (text.size() + 1) * 2);
  char16_t outside[] = u"inside";

  PublishCurrentCatalogue(reinterpret_cast<const std::byte*>(catalogue));
  Error referenced(0x40002, kTestSource.At("f", 1), catalogue + 4);
  Error copied(0x40002, kTestSource.At("f", 1), outside);
  // The choice between reference and copy falls in the constructor, so both errors must exist
  // before the catalogue is withdrawn. Reading afterwards still works because the stored address
  // is followed without asking for the current catalogue.
  PublishCurrentCatalogue(nullptr);
  EXPECT_EQ(referenced.Text(), copied.Text());

  catalogue[4] = u'X';
  outside[0] = u'X';
  EXPECT_EQ(referenced.Text(), u"Xnside");
  EXPECT_EQ(copied.Text(), u"inside");
  Error clone = Error::Adopt(copied.First()->kind->Clone(copied.First()));
  EXPECT_EQ(clone.Text(), u"inside");  // inline texts are found by offset, so clones stay valid
}

TEST(ErrorTest, CopiesShareRecordsAndTheLastOneFreesTheChain) {
  g_destroyed = 0;
  {
    Error shared = Counting(0x20);
    Error a = Counting(0x10, const_cast<ErrorRecord*>(shared.First()));
    RetainRecord(const_cast<ErrorRecord*>(shared.First()));  // a's record holds the cause
    {
      // b, c and d pass the one record around by copy, assignment and move. When the block ends
      // they are gone, yet nothing may be destroyed because a still holds it.
      Error b = a;
      EXPECT_EQ(b.First(), a.First());
      Error c;
      c = b;
      Error d = std::move(c);
      EXPECT_EQ(c.First(), nullptr);
      EXPECT_EQ(d.First(), a.First());
    }
    EXPECT_EQ(g_destroyed, 0);
    a = Success();
    EXPECT_EQ(g_destroyed, 1);  // the outer record; the cause is still held by `shared`
    EXPECT_EQ(shared.Code(), 0x20u);
  }
  // a was emptied above, so shared drops the last reference to the cause: one destruction before,
  // two now.
  EXPECT_EQ(g_destroyed, 2);
}

// The record has a single holder here. An assignment that released the old record before retaining
// the new one would free it, and a self-move that cleared its source would lose it.
TEST(ErrorTest, SelfAssignmentKeepsTheRecord) {
  Error e = Counting(0x10);
  Error& self = e;  // through a reference, as self-assignment happens in real code
  e = self;
  e = std::move(self);
  EXPECT_EQ(e.Code(), 0x10u);
}

TEST(ErrorTest, PosixCauseOnSuccess) {
  Error e;
  // A success has no record to hang a cause on, so the POSIX error becomes the error itself.
  AddPosixError(e, ENOENT);
  ASSERT_EQ(e.Code(), kCodePosix);
  const ErrorRecord& r = *e.First();
  EXPECT_EQ(RecordIntParam(r, "code"), uint64_t{ENOENT});
  EXPECT_EQ(RecordIntParam(r, "codes"), 0u);
  EXPECT_STREQ(r.kind->GetParamNames(&r), "code,$module");
  EXPECT_STREQ(r.location.file, "core/common/error");
  EXPECT_STREQ(r.location.function, "AddPosixError");
  EXPECT_EQ(r.location.line, 346u);
  // At is given an empty function name and must still yield the same id: it depends on the file
  // and the line, not on the function.
  EXPECT_EQ(r.location.id, SourceFile("core/common/error").At("", 346).id);
  // The iterator constructor widens byte by byte, which agrees with Text() as long as the system
  // message is plain ASCII.
  std::string expected = std::strerror(ENOENT);
  EXPECT_EQ(e.Text(), std::u16string(expected.begin(), expected.end()));
}

TEST(ErrorTest, PosixCauseReplacesAnEarlierCause) {
  g_destroyed = 0;
  Error cause = Counting(0x20);
  auto* causeRecord = const_cast<ErrorRecord*>(cause.First());
  RetainRecord(causeRecord);
  Error e = Counting(0x10, causeRecord);
  // Drops e's reference to the 0x20 record; the next call in turn replaces EACCES with EPERM
  // rather than chaining them, hence the null cause below EPERM.
  AddPosixError(e, EACCES);
  AddPosixError(e, EPERM);
  ASSERT_NE(e.First()->cause, nullptr);
  EXPECT_EQ(e.First()->cause->code, kCodePosix);
  EXPECT_EQ(RecordIntParam(*e.First()->cause, "code"), uint64_t{EPERM});
  EXPECT_EQ(e.First()->cause->cause, nullptr);
  EXPECT_EQ(g_destroyed, 0);  // the old cause lives on in its other holder
  cause = Success();
  EXPECT_EQ(g_destroyed, 1);
}

// Both errors share one record when EACCES is added, so the change must go to a clone. The clone
// keeps the text and gets its own cause, while the original keeps ENOENT.
TEST(ErrorTest, PosixCauseOnASharedRecordLeavesTheCopyAlone) {
  Error original(0x40011, kTestSource.At("f", 3), "text");
  AddPosixError(original, ENOENT);
  Error copy = original;
  AddPosixError(copy, EACCES);
  EXPECT_NE(copy.First(), original.First());
  EXPECT_EQ(copy.Text(), u"text");
  EXPECT_EQ(RecordIntParam(*original.First()->cause, "code"), uint64_t{ENOENT});
  EXPECT_EQ(RecordIntParam(*copy.First()->cause, "code"), uint64_t{EACCES});
}

#ifndef BRISKO_NO_NEW_REPLACEMENT
TEST(ErrorTest, OutOfMemoryFallsBackToTheStaticRecord) {
  // The shared record has to exist before the failure starts, so that the only allocation left to
  // fail for copy is its clone.
  Error shared(0x40011, kTestSource.At("f", 3));
  Error copy = shared;
  Error plain, text, posix;
  {
    OutOfMemory oom;
    plain = Error(0x40011, kTestSource.At("f", 3));
    text = Error(0x40011, kTestSource.At("f", 3), u"text");
    AddPosixError(posix, EIO);
    AddPosixError(copy, EIO);  // the shared record cannot be cloned: unchanged
  }
  for (const Error* e : {&plain, &text, &posix}) {
    EXPECT_EQ(e->Code(), kCodeOutOfMemory);
    EXPECT_EQ(e->First(), OutOfMemoryRecord());
    // One static record serves failures from different places, so it carries no file name.
    EXPECT_EQ(e->First()->location.file, nullptr);
  }
  // The same pointer shows that no clone took its place, and the null cause that EIO was dropped
  // without touching the shared record.
  EXPECT_EQ(copy.First(), shared.First());
  EXPECT_EQ(copy.First()->cause, nullptr);
}
#endif

TEST(ErrorTest, LocationIdsDifferByTheLineDistance) {
  // An id is the file's base plus the line, so the base cancels out: 94 - 41 = 53, whatever the
  // function names.
  EXPECT_EQ(kTestSource.At("a", 94).id - kTestSource.At("b", 41).id, 53u);
  EXPECT_NE(SourceFile("core/file/unix/posixsp").IdBase(), SourceFile("core/file/dir").IdBase());
}

// Four threads make 4 * 20000 * 2 = 160000 copies of one record. A lost decrement would leave the
// final count at 0, and a lost increment could destroy the record while e still holds it.
TEST(ErrorTest, CopiesAcrossThreadsKeepCountsRight) {
  g_destroyed = 0;
  {
    Error e = Counting(0x10);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&e] {
        for (int i = 0; i < 20000; ++i) {
          Error copy = e;
          Error other = copy;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_destroyed, 0);
  }
  EXPECT_EQ(g_destroyed, 1);
}

TEST(ErrorTest, SetCauseSharesTheCauseChain) {
  Error inner(0x20, kTestSource.At("inner", 2));
  AddPosixError(inner, EIO);
  Error outer(0x10, kTestSource.At("outer", 1));
  Error copy = outer;  // shared first record: the cause goes onto a clone
  SetCause(copy, inner);
  EXPECT_EQ(outer.First()->cause, nullptr);
  ASSERT_EQ(copy.First()->cause, inner.First());
  // The clone made for the cause keeps the location of the error it was cloned from.
  EXPECT_EQ(copy.First()->location.line, 1u);
  inner = Success();
  EXPECT_EQ(copy.First()->cause->code, 0x20u);  // still held by copy's chain
  EXPECT_EQ(copy.First()->cause->cause->code, kCodePosix);
}

}  // namespace
}  // namespace Common
