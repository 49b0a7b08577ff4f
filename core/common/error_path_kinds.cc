// Record kinds with path parameters. A record is one block: the common fields, the
// message reference, then the parameter texts with their NULs, addressed by offset so
// that a byte copy (Clone) stays valid.
#include "core/common/error_path_kinds.h"

#include <cstring>
#include <initializer_list>

#include "core/common/error.h"
#include "core/common/error_text.h"

namespace Common {
namespace {

// Builds errors whose record keeps its path texts in the same block, so one allocation and one
// free cover the whole record. Make sizes the block, stores the message and then the parameters,
// and notes each offset; StringParam later maps a name to its index and that index to the text.
// The three public functions differ in the kind and the texts they pass to Make.
constexpr size_t kMaxParams = 2;

struct PathRecord : ErrorRecord {
  uint32_t blockSize;
  // Counted from the start of the record. Make fills one entry per parameter, so a kind may have
  // at most kMaxParams; unused entries stay 0.
  uint32_t paramOffset[kMaxParams];
  uint64_t textRef;  // offset inside the block, absolute catalogue pointer, or 0
};

const PathRecord* AsPath(const ErrorRecord* record) { return static_cast<const PathRecord*>(record); }

ErrorRecord* Clone(const ErrorRecord* record) {
  return CloneRecordBlock(record, AsPath(record)->blockSize);
}
void GetText(const ErrorRecord* record, std::u16string& text) {
  const PathRecord* r = AsPath(record);
  ReadWideText(ReferencedText(r, r->blockSize, r->textRef), text);
}

// The parameter names of a kind, in order; GetStringParam answers name i with text i.
template <const char* const* Names, size_t Count>
const char* StringParam(const ErrorRecord* record, const char* name) {
  // For a two-path record "path2" matches at i = 1 and yields the text at paramOffset[1], a
  // pointer into the record that lives no longer than it.
  for (size_t i = 0; i < Count; ++i) {
    if (std::strcmp(name, Names[i]) == 0)
      return reinterpret_cast<const char*>(record) + AsPath(record)->paramOffset[i];
  }
  return ModuleStringParam(name);
}

constexpr const char* kPathNames[] = {"path"};
// The order must match the texts passed to Make, since only the position ties a name to its text.
constexpr const char* kTwoPathNames[] = {"path1", "path2"};
constexpr const char* kPathNameNames[] = {"path", "name"};

// The chain writer emits just the names listed here; a parameter left out would be readable by
// name but not serialised.
const char* PathList(const ErrorRecord*) { return "path,$module"; }
const char* TwoPathList(const ErrorRecord*) { return "path1,path2,$module"; }
const char* PathNameList(const ErrorRecord*) { return "path,name,$module"; }

constexpr ErrorKind kPathKind{FreeRecordBlock, Clone, GetText, NoIntParam,
                              StringParam<kPathNames, 1>, NoWideStringParam, PathList};
constexpr ErrorKind kTwoPathKind{FreeRecordBlock, Clone, GetText, NoIntParam,
                                 StringParam<kTwoPathNames, 2>, NoWideStringParam, TwoPathList};
constexpr ErrorKind kPathNameKind{FreeRecordBlock, Clone, GetText, NoIntParam,
                                  StringParam<kPathNameNames, 2>, NoWideStringParam, PathNameList};

Error Make(uint32_t code, const SourceLocation& at, const char16_t* text, const ErrorKind* kind,
           std::initializer_list<std::string_view> params) noexcept {
  if (code == 0) return Error();
  const TextPlacement<char16_t> placement(text);
  size_t blockSize = sizeof(PathRecord) + placement.InlineBytes();
  // The extra byte is the NUL: "/old" and "" add 5 and 1.
  for (std::string_view p : params) blockSize += p.size() + 1;
  auto* r = blockSize > UINT32_MAX
                ? nullptr
                : static_cast<PathRecord*>(AllocateRecord(blockSize, code, kind, at));
  // Reached both for a block size over 32 bits and for a failed allocation; the error then carries
  // the out-of-memory code and no paths.
  if (r == nullptr) return Error::Adopt(OutOfMemoryReference());
  r->blockSize = static_cast<uint32_t>(blockSize);
  r->textRef = placement.Store(r, sizeof(PathRecord));
  char* base = reinterpret_cast<char*>(r);
  // The same start as in the size sum above. With "/old" and "" the second offset lies 5 past the
  // first, at a lone NUL that reads as an empty text.
  size_t offset = sizeof(PathRecord) + placement.InlineBytes();
  size_t i = 0;
  for (std::string_view p : params) {
    // The block was zeroed, so each text ends with its NUL.
    std::memcpy(base + offset, p.data(), p.size());
    r->paramOffset[i++] = static_cast<uint32_t>(offset);
    offset += p.size() + 1;
  }
  return Error::Adopt(r);
}

}  // namespace

Error PathError(uint32_t code, const SourceLocation& at, const char16_t* text,
                std::string_view path) noexcept {
  return Make(code, at, text, &kPathKind, {path});
}

Error TwoPathError(uint32_t code, const SourceLocation& at, const char16_t* text,
                   std::string_view path1, std::string_view path2) noexcept {
  return Make(code, at, text, &kTwoPathKind, {path1, path2});
}

Error PathNameError(uint32_t code, const SourceLocation& at, const char16_t* text,
                    std::string_view path, std::string_view name) noexcept {
  return Make(code, at, text, &kPathNameKind, {path, name});
}

}  // namespace Common
