// Common::Error: a cheap value referring to an immutable, reference-counted chain of
// error records. Product components build these chains (with POSIX causes) and hand
// them to the Brisko operations; the library reads, walks and serialises them.
//
// Threads: records never change once they are shared and their counts change
// atomically, so copies of one error may be made, read and destroyed on any threads at
// once, without a lock. One Error object is a plain value: it must not be assigned,
// moved from, or given a cause (AddPosixError, SetCause) on one thread while another
// thread uses that same object.
// Exceptions: creating, copying, assigning and destroying an error never throw; when
// memory is short a new error refers to the static out-of-memory record (code 0xFFF2)
// and AddPosixError or SetCause leave the error as it was or give it that record as its
// cause. Only the readers that return a text (Error::Text, RecordText, a kind's GetText)
// allocate, and they throw std::bad_alloc when memory is exhausted.
// Ownership: each Error holds one reference to its first record; a record holds one to
// its cause. A text passed to a constructor stays the caller's: it is copied into the
// record (only texts of the library's current message catalogue are referenced). The
// location's file and function texts are never copied: they must outlive every record
// that names them (string constants of a module that stays loaded), and likewise a
// module that defines a record kind must stay loaded while records of that kind exist.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Common {

// Where an error was raised. The texts are constants of the raising module and are
// never copied; the id is a fixed per-file base plus the line number.
struct SourceLocation {
  uint64_t id = 0;
  const char* file = nullptr;
  const char* function = nullptr;
  uint32_t line = 0;
};

// A source file's tag (folder and file name without extension) and the id base derived
// from it. Raise sites write kSource.At("Open", 671) with the line fixed in the call.
class SourceFile {
 public:
  explicit constexpr SourceFile(const char* tag) : tag_(tag), idBase_(HashTag(tag)) {}
  constexpr SourceLocation At(const char* function, uint32_t line) const {
    return SourceLocation{idBase_ + line, tag_, function, line};
  }
  constexpr const char* Tag() const { return tag_; }
  constexpr uint64_t IdBase() const { return idBase_; }

  // FNV-1a over the tag text with the low 20 bits cleared, so that base + line never
  // carries into the part that tells files apart.
  static constexpr uint64_t HashTag(const char* text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (; *text != '\0'; ++text) {
      h ^= static_cast<unsigned char>(*text);
      h *= 0x100000001b3ull;
    }
    return h & ~uint64_t{0xFFFFF};
  }

 private:
  const char* tag_;
  uint64_t idBase_;
};

struct ErrorRecord;

// How the records of one kind are read, copied and freed. Records of other modules
// bring their own table, so a chain may mix kinds from several modules.
struct ErrorKind {
  void (*Destroy)(ErrorRecord* record);
  ErrorRecord* (*Clone)(const ErrorRecord* record);
  void (*GetText)(const ErrorRecord* record, std::u16string& text);
  uint64_t (*GetIntParam)(const ErrorRecord* record, const char* name);
  const char* (*GetStringParam)(const ErrorRecord* record, const char* name);
  const char16_t* (*GetWideStringParam)(const ErrorRecord* record, const char* name);
  const char* (*GetParamNames)(const ErrorRecord* record);
};

// The fields every record starts with; kinds append their own after these.
struct ErrorRecord {
  std::atomic<uint64_t> refs;
  uint32_t code;
  ErrorRecord* cause;
  const ErrorKind* kind;
  SourceLocation location;
};

// Codes of facility 0 with fixed meanings.
inline constexpr uint32_t kCodeWithIntParam = 9;
inline constexpr uint32_t kCodeWithIntParamAlt = 0xFFF0;
inline constexpr uint32_t kCodePosix = 0xFFF1;
inline constexpr uint32_t kCodeOutOfMemory = 0xFFF2;

// True for the codes whose records carry an integer parameter "code".
constexpr bool CarriesCodeParam(uint32_t code) {
  return code == kCodeWithIntParam || code == kCodeWithIntParamAlt || code == kCodePosix;
}

class Error {
 public:
  // Success: no record.
  Error() noexcept = default;
  // A plain record; code 0 gives success. Never throws: when memory is short the
  // error refers to the static out-of-memory record.
  Error(uint32_t code, const SourceLocation& location) noexcept;
  // A record with an 8-bit or a 16-bit text (either may be null).
  Error(uint32_t code, const SourceLocation& location, const char* text) noexcept;
  Error(uint32_t code, const SourceLocation& location, const char16_t* text) noexcept;

  Error(const Error& other) noexcept;
  Error(Error&& other) noexcept;
  Error& operator=(const Error& other) noexcept;
  Error& operator=(Error&& other) noexcept;
  virtual ~Error();

  // Takes over one reference to record (which may be null).
  static Error Adopt(ErrorRecord* record) noexcept;

  uint32_t Code() const noexcept { return record_ ? record_->code : 0; }
  bool Failed() const noexcept { return Code() != 0; }
  const ErrorRecord* First() const noexcept { return record_; }

  // The message text of the first record (empty for success).
  std::u16string Text() const;

 private:
  friend void SetCauseRecord(Error& error, ErrorRecord* cause) noexcept;
  friend void SetCause(Error& error, const Error& cause) noexcept;
  ErrorRecord* record_ = nullptr;
};

// Makes a POSIX record for errnoValue the only cause of the error's first record
// (or the error itself when it is success). The copies of a shared first record
// keep their own chain.
void AddPosixError(Error& error, int errnoValue) noexcept;

// Makes cause's chain the only cause of the error's first record (or the error itself
// when it is success), with the same sharing rule as AddPosixError. Should the shared
// first record not be copyable for want of memory, the error stays as it was.
void SetCause(Error& error, const Error& cause) noexcept;
// The same, taking over one reference to cause.
void SetCauseRecord(Error& error, ErrorRecord* cause) noexcept;

// The library-wide success value.
const Error& Success() noexcept;

// Adds one reference to record (null is allowed).
void RetainRecord(ErrorRecord* record) noexcept;
// Drops one reference and frees every record of the chain that no one else holds.
void ReleaseChain(ErrorRecord* record) noexcept;

// The typed readers of a record, through its kind.
std::u16string RecordText(const ErrorRecord& record);
uint64_t RecordIntParam(const ErrorRecord& record, const char* name);
const char* RecordStringParam(const ErrorRecord& record, const char* name);

}  // namespace Common
