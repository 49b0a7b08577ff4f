// The record kinds of registry errors with a "Key" or "Value" parameter. A record is one
// block: the common fields, the references of the message and of the parameter, then
// the texts that are copied, so that a byte copy of the block (Clone) stays valid.
#include "core/common/registry/linux/registry_param_error.h"

#include <cstring>

#include "core/common/error.h"
#include "core/common/error_text.h"
#include "core/common/registry/linux/registry_errors.h"

namespace Common::Registry {
namespace {

struct ParamRecord : ErrorRecord {
  uint32_t blockSize;
  uint64_t textRef;   // offset inside the block, absolute catalogue pointer, or 0
  uint64_t paramRef;  // the same for the parameter text
};

const ParamRecord* AsParam(const ErrorRecord* record) { return static_cast<const ParamRecord*>(record); }

ErrorRecord* Clone(const ErrorRecord* record) { return CloneRecordBlock(record, AsParam(record)->blockSize); }

void GetText(const ErrorRecord* record, std::u16string& text) {
  const ParamRecord* r = AsParam(record);
  ReadWideText(ReferencedText(r, r->blockSize, r->textRef), text);
}

const char16_t* ParamText(const ErrorRecord* record) {
  const ParamRecord* r = AsParam(record);
  return static_cast<const char16_t*>(ReferencedText(r, r->blockSize, r->paramRef));
}

template <const char* Name>
const char16_t* WideParam(const ErrorRecord* record, const char* name) {
  return std::strcmp(name, Name) == 0 ? ParamText(record) : nullptr;
}

constexpr char kKeyName[] = "Key";
constexpr char kValueName[] = "Value";

const char* KeyList(const ErrorRecord*) { return "Key,$module"; }
const char* ValueList(const ErrorRecord*) { return "Value,$module"; }

constexpr ErrorKind kKeyKind{FreeRecordBlock, Clone, GetText, NoIntParam, ModuleOnlyStringParam,
                             WideParam<kKeyName>, KeyList};
constexpr ErrorKind kValueKind{FreeRecordBlock, Clone, GetText, NoIntParam, ModuleOnlyStringParam,
                               WideParam<kValueName>, ValueList};

}  // namespace

Error RegistryParamError(uint32_t code, const char* function, uint32_t line, ErrorParam param,
                         const char16_t* text) noexcept {
  if (code == 0) return Error();
  const TextPlacement<char16_t> message(RegistryMessage(code));
  const TextPlacement<char16_t> parameter(text);
  const size_t blockSize = sizeof(ParamRecord) + message.InlineBytes() + parameter.InlineBytes();
  const ErrorKind* kind = param == ErrorParam::kKey ? &kKeyKind : &kValueKind;
  auto* r = blockSize > UINT32_MAX
                ? nullptr
                : static_cast<ParamRecord*>(AllocateRecord(blockSize, code, kind, kRegistrySource.At(function, line)));
  if (r == nullptr) return Error::Adopt(OutOfMemoryReference());
  r->blockSize = static_cast<uint32_t>(blockSize);
  r->textRef = message.Store(r, sizeof(ParamRecord));
  r->paramRef = parameter.Store(r, sizeof(ParamRecord) + message.InlineBytes());
  return Error::Adopt(r);
}

}  // namespace Common::Registry
