// The error value, its record kinds (plain, narrow text, wide text, POSIX), record
// release and AddPosixError.
#include "core/common/error.h"

#include <cstring>
#include <new>

#include "core/common/error_text.h"
#include "core/common/utf.h"

namespace Common {
namespace {

// An Error holds one pointer to a reference-counted record, null for success, and copies of it
// share that record. Each record carries a kind, a table of functions that fits its layout, so
// releasing, cloning and reading go through the table and causes of different layouts can be
// linked. A creation that gets no memory yields a counted reference to the static out-of-memory
// record. Setting a cause changes a record in place when it has a single holder and otherwise
// works on a clone.
constexpr SourceFile kSource{"core/common/error"};

// Layout of the plain and text kinds after the common fields.
struct SizedRecord : ErrorRecord {
  uint32_t blockSize;
};
struct TextRecord : SizedRecord {
  // An inline text is held as an offset so that the byte copy made by CloneRecordBlock finds its
  // own text and not the original's.
  uint64_t textRef;  // offset inside the block, absolute pointer, or 0 for none
};
struct PosixRecord : ErrorRecord {
  uint32_t errnoValue;
};

template <typename T>
const T* As(const ErrorRecord* record) {
  return static_cast<const T*>(record);
}

const void* TextPointer(const ErrorRecord* record) {
  const auto* r = As<TextRecord>(record);
  return ReferencedText(r, r->blockSize, r->textRef);
}

ErrorRecord* CloneSized(const ErrorRecord* record) {
  return CloneRecordBlock(record, As<SizedRecord>(record)->blockSize);
}
ErrorRecord* ClonePosix(const ErrorRecord* record) {
  return CloneRecordBlock(record, sizeof(PosixRecord));
}

void NoText(const ErrorRecord*, std::u16string& text) { text.clear(); }
void NarrowText(const ErrorRecord* record, std::u16string& text) {
  ReadNarrowText(TextPointer(record), text);
}
void WideText(const ErrorRecord* record, std::u16string& text) {
  ReadWideText(TextPointer(record), text);
}
void PosixText(const ErrorRecord* record, std::u16string& text) {
  char buffer[256];
  // The GNU form of strerror_r may return a static string and leave buffer untouched, so only its
  // result is read. It may also be buffer itself, hence the copy into text before returning.
  const char* description = strerror_r(static_cast<int>(As<PosixRecord>(record)->errnoValue),
                                       buffer, sizeof buffer);
  text = WidenBytes(description);
}

// Other names give 0 too. The value is widened from 32 unsigned bits, so an errnoValue of -1 reads
// as 4294967295.
uint64_t PosixIntParam(const ErrorRecord* record, const char* name) {
  return std::strcmp(name, "code") == 0 ? As<PosixRecord>(record)->errnoValue : 0;
}
const char* ModuleOnlyNames(const ErrorRecord*) { return "$module"; }
// The chain writer asks for each listed name as a string, then as wide text, then as a number;
// "code" is written as a number because the string getter answers null for it.
const char* PosixNames(const ErrorRecord*) { return "code,$module"; }

constexpr ErrorKind kPlainKind{FreeRecordBlock, CloneSized, NoText, NoIntParam,
                               ModuleOnlyStringParam, NoWideStringParam, ModuleOnlyNames};
constexpr ErrorKind kNarrowKind{FreeRecordBlock, CloneSized, NarrowText, NoIntParam,
                                ModuleOnlyStringParam, NoWideStringParam, ModuleOnlyNames};
constexpr ErrorKind kWideKind{FreeRecordBlock, CloneSized, WideText, NoIntParam,
                              ModuleOnlyStringParam, NoWideStringParam, ModuleOnlyNames};
constexpr ErrorKind kPosixKind{FreeRecordBlock, ClonePosix, PosixText, PosixIntParam,
                               ModuleOnlyStringParam, NoWideStringParam, PosixNames};

// Never freed: its count starts at 1 and that reference is never given back.
constinit SizedRecord g_outOfMemory{{{1}, kCodeOutOfMemory, nullptr, &kPlainKind, {}},
                                    sizeof(SizedRecord)};

ErrorRecord* MakePlain(uint32_t code, const SourceLocation& location) noexcept {
  auto* r = static_cast<SizedRecord*>(AllocateRecord(sizeof(SizedRecord), code, &kPlainKind, location));
  if (r == nullptr) return OutOfMemoryReference();
  r->blockSize = sizeof(SizedRecord);
  return r;
}

// An inline text lies right after the fixed fields.
template <typename Char>
ErrorRecord* MakeText(uint32_t code, const SourceLocation& location, const Char* text,
                      const ErrorKind* kind) noexcept {
  const TextPlacement<Char> placement(text);
  const size_t blockSize = sizeof(TextRecord) + placement.InlineBytes();
  // blockSize is stored in 32 bits; a larger block would be recorded too short and cloned
  // incompletely.
  if (blockSize > UINT32_MAX) return OutOfMemoryReference();
  auto* r = static_cast<TextRecord*>(AllocateRecord(blockSize, code, kind, location));
  if (r == nullptr) return OutOfMemoryReference();
  r->blockSize = static_cast<uint32_t>(blockSize);
  r->textRef = placement.Store(r, sizeof(TextRecord));
  return r;
}

}  // namespace

const char* ModuleStringParam(const char* name) noexcept {
  return std::strcmp(name, "$module") == 0 ? kModuleTag : nullptr;
}

uint64_t NoIntParam(const ErrorRecord*, const char*) { return 0; }
const char16_t* NoWideStringParam(const ErrorRecord*, const char*) { return nullptr; }
const char* ModuleOnlyStringParam(const ErrorRecord*, const char* name) {
  return ModuleStringParam(name);
}

ErrorRecord* AllocateRecord(size_t blockSize, uint32_t code, const ErrorKind* kind,
                            const SourceLocation& location) noexcept {
  void* block = ::operator new(blockSize, std::nothrow);
  if (block == nullptr) return nullptr;
  // Fields beyond ErrorRecord start at zero, and texts copied into the block later need no NUL
  // written.
  std::memset(block, 0, blockSize);
  auto* r = new (block) ErrorRecord{};
  r->refs.store(1, std::memory_order_relaxed);
  r->code = code;
  r->cause = nullptr;
  r->kind = kind;
  r->location = location;
  return r;
}

void FreeRecordBlock(ErrorRecord* record) noexcept {
  // Destroying the common part suffices while the derived layouts add plain integers. The cause is
  // left to ReleaseChain.
  record->~ErrorRecord();
  ::operator delete(static_cast<void*>(record));
}

ErrorRecord* CloneRecordBlock(const ErrorRecord* record, size_t blockSize) noexcept {
  void* block = ::operator new(blockSize, std::nothrow);
  if (block == nullptr) return nullptr;
  std::memcpy(block, static_cast<const void*>(record), blockSize);
  auto* r = static_cast<ErrorRecord*>(block);
  r->refs.store(1, std::memory_order_relaxed);
  // The copied pointer came without a reference of its own; kept, the same cause would be released
  // twice.
  r->cause = nullptr;
  return r;
}

ErrorRecord* OutOfMemoryRecord() noexcept { return &g_outOfMemory; }

ErrorRecord* OutOfMemoryReference() noexcept {
  RetainRecord(&g_outOfMemory);
  return &g_outOfMemory;
}

void RetainRecord(ErrorRecord* record) noexcept {
  if (record != nullptr) record->refs.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseChain(ErrorRecord* record) noexcept {
  while (record != nullptr) {
    // fetch_sub returns the count before the step, so 1 means this was the last reference. With
    // another holder left the walk stops, because that holder still needs the causes.
    if (record->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Read before Destroy frees the block.
    ErrorRecord* cause = record->cause;
    record->kind->Destroy(record);
    record = cause;
  }
}

Error::Error(uint32_t code, const SourceLocation& location) noexcept
    : record_(code == 0 ? nullptr : MakePlain(code, location)) {}

Error::Error(uint32_t code, const SourceLocation& location, const char* text) noexcept
    : record_(code == 0 ? nullptr : MakeText(code, location, text, &kNarrowKind)) {}

Error::Error(uint32_t code, const SourceLocation& location, const char16_t* text) noexcept
    : record_(code == 0 ? nullptr : MakeText(code, location, text, &kWideKind)) {}

Error::Error(const Error& other) noexcept : record_(other.record_) { RetainRecord(record_); }

Error::Error(Error&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }

Error& Error::operator=(const Error& other) noexcept {
  // Taken first for self-assignment: a count of 1 goes to 2 and back to 1, where releasing first
  // would free the record.
  RetainRecord(other.record_);
  ReleaseChain(record_);
  record_ = other.record_;
  return *this;
}

Error& Error::operator=(Error&& other) noexcept {
  if (this != &other) {
    ReleaseChain(record_);
    record_ = other.record_;
    other.record_ = nullptr;
  }
  return *this;
}

Error::~Error() { ReleaseChain(record_); }

Error Error::Adopt(ErrorRecord* record) noexcept {
  Error e;
  e.record_ = record;
  return e;
}

std::u16string Error::Text() const {
  return record_ ? RecordText(*record_) : std::u16string();
}

// Takes over one reference to cause.
void SetCauseRecord(Error& error, ErrorRecord* cause) noexcept {
  ErrorRecord* first = error.record_;
  if (first == nullptr) {
    error.record_ = cause;
    return;
  }
  // A sole holder may write in place, replacing the earlier cause. An Error on the out-of-memory
  // reference sees at least 2, the static count and its own, so that record is cloned and gets no
  // cause itself.
  if (first->refs.load(std::memory_order_acquire) == 1) {
    ReleaseChain(first->cause);
    first->cause = cause;
    return;
  }
  ErrorRecord* clone = first->kind->Clone(first);
  if (clone == nullptr) {
    ReleaseChain(cause);
    return;
  }
  clone->cause = cause;
  ReleaseChain(first);
  error.record_ = clone;
}

void SetCause(Error& error, const Error& cause) noexcept {
  // The added reference also prevents a cycle: for an error set as its own cause, a count of 1
  // becomes 2, so the first record is cloned and the clone points to the original.
  RetainRecord(cause.record_);
  SetCauseRecord(error, cause.record_);
}

void AddPosixError(Error& error, int errnoValue) noexcept {
  // The literal 346 ends up in the serialised location, where the chain test expects it, so it
  // must not follow the real line.
  ErrorRecord* posix = AllocateRecord(sizeof(PosixRecord), kCodePosix, &kPosixKind,
                                      kSource.At("AddPosixError", 346));
  if (posix == nullptr) {
    posix = OutOfMemoryReference();
  } else {
    static_cast<PosixRecord*>(posix)->errnoValue = static_cast<uint32_t>(errnoValue);
  }
  SetCauseRecord(error, posix);
}

const Error& Success() noexcept {
  static const Error success;
  return success;
}

std::u16string RecordText(const ErrorRecord& record) {
  std::u16string text;
  record.kind->GetText(&record, text);
  return text;
}

uint64_t RecordIntParam(const ErrorRecord& record, const char* name) {
  return record.kind->GetIntParam(&record, name);
}

// The result may point into the record, as path parameters do, so it is valid only while the
// record is held.
const char* RecordStringParam(const ErrorRecord& record, const char* name) {
  return record.kind->GetStringParam(&record, name);
}

}  // namespace Common
