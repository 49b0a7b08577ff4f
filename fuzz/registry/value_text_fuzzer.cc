// Registry value texts from both sides. Each input is read once as a stored value (its
// first byte picks the type name, the rest is the text, one code unit per byte): a text
// that decodes encodes to one that decodes to the same value, and a refused text leaves
// the output alone. The same input is then taken as a value of the kind its first byte
// picks, built from the rest, which must read back from its own stored text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/common/registry/linux/registry_errors.h"
#include "core/common/registry/linux/value_text.h"

namespace {

using namespace Common;
using namespace Common::Registry;

// The six names, then two that no kind has.
const std::u16string kTypeNames[] = {u"TString",      u"TMultiString", u"Tdword",   u"Tqword",
                                     u"TBinaryValue", u"TTypedBinaryValue", u"", u"tdword"};

// What a list reads back as after a write: an empty list as one empty string, and a
// final empty string after others is lost with its line feed.
TMultiString AfterWrite(TMultiString strings) {
  if (strings.empty()) strings.emplace_back();
  else if (strings.size() >= 2 && strings.back().empty()) strings.pop_back();
  return strings;
}

RegistryValue ExpectedAfterWrite(const RegistryValue& value) {
  if (const auto* strings = boost::get<TMultiString>(&value)) return AfterWrite(*strings);
  return value;
}

void DecodeStored(const uint8_t* data, size_t size) {
  const std::u16string& type = kTypeNames[data[0] % 8];
  const std::u16string text(data + 1, data + size);
  if (StripQuotes(QuoteText(text)) != text) std::abort();

  const RegistryValue untouched = Tqword(0x5EED);
  RegistryValue value = untouched;
  const Error error = Deserialize(type, text, value);
  if (error.Failed()) {
    const uint32_t expected = data[0] % 8 < 6 ? Code::kReadValueFailed : Code::kInvalidType;
    if (error.Code() != expected || !(value == untouched)) std::abort();
    return;
  }
  const auto [writtenType, writtenText] = Serialize(value);
  if (writtenType != type) std::abort();
  RegistryValue back;
  if (Deserialize(writtenType, writtenText, back).Failed()) std::abort();
  if (!(back == ExpectedAfterWrite(value))) std::abort();
}

uint64_t LittleEndian(const uint8_t* data, size_t size, size_t bytes) {
  uint64_t n = 0;
  for (size_t k = 0; k < bytes && k < size; ++k) n |= uint64_t{data[k]} << (8 * k);
  return n;
}

// The rest as 16-bit units, two bytes each; strings of a list end at a unit 0, and line
// feeds are left out of them because a list cannot hold one.
RegistryValue BuildValue(uint8_t selector, const uint8_t* data, size_t size) {
  std::u16string units;
  for (size_t k = 0; k + 1 < size; k += 2) units += char16_t(data[k] | data[k + 1] << 8);
  switch (selector % 6) {
    case 0: return TString(units);
    case 1: {
      TMultiString strings;
      if (!units.empty()) strings.emplace_back();
      for (char16_t c : units) {
        if (c == 0) strings.emplace_back();
        else if (c != u'\n') strings.back() += c;
      }
      return strings;
    }
    case 2: return Tdword(LittleEndian(data, size, 4));
    case 3: return Tqword(LittleEndian(data, size, 8));
    case 4: return TBinaryValue(data, data + size);
    default: {
      const size_t skip = size < 4 ? size : 4;
      return TTypedBinaryValue{uint32_t(LittleEndian(data, size, 4)), {data + skip, data + size}};
    }
  }
}

void EncodeValue(const uint8_t* data, size_t size) {
  const RegistryValue value = BuildValue(data[0], data + 1, size - 1);
  const auto [type, text] = Serialize(value);
  if (const auto* typed = boost::get<TTypedBinaryValue>(&value)) {
    if (text.size() != 9 + 4 * ((typed->data.size() + 2) / 3)) std::abort();
  }
  RegistryValue back;
  if (Deserialize(type, StripQuotes(QuoteText(text)), back).Failed()) std::abort();
  if (!(back == ExpectedAfterWrite(value))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  DecodeStored(data, size);
  EncodeValue(data, size);
  return 0;
}
