// Builds an error from arbitrary bytes (code, location, narrow or wide text, POSIX
// cause), serialises it and reads it back: the reader must give back what was written.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common/error_chain.h"
#include "core/common/utf.h"

namespace {

// Takes bytes from the front of the input; zeros once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Reads little-endian, so 34 12 with width 2 gives 0x1234. Missing bytes count as zero, which
  // makes short inputs valid. The width must not exceed 8, or the shift would leave the 64-bit
  // value.
  uint64_t Number(size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width && size_ > 0; ++i, ++data_, --size_) value |= uint64_t{*data_} << (8 * i);
    return value;
  }
  std::string Rest() { return std::string(reinterpret_cast<const char*>(data_), size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  // The order of these reads is the input format: ten bytes of numbers, then the text.
  uint32_t code = static_cast<uint32_t>(in.Number(4));
  uint32_t line = static_cast<uint32_t>(in.Number(4));
  uint8_t shape = static_cast<uint8_t>(in.Number(1));
  int errnoValue = static_cast<int>(in.Number(1));
  std::string text = in.Rest();
  text = text.substr(0, text.find('\0'));  // a narrow text ends at its first zero byte
  std::u16string wide;
  // Byte pairs form little-endian units, 41 42 becoming 0x4241; an odd last byte is dropped. Lone
  // surrogates can arise.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(text[i]) | (static_cast<uint8_t>(text[i + 1]) << 8)));
  }
  wide = wide.substr(0, wide.find(u'\0'));

  static constexpr Common::SourceFile kFile{"fuzz/common/error_chain_roundtrip"};
  Common::SourceLocation location = (shape & 1) ? kFile.At("Build", line) : Common::SourceLocation{};
  Common::Error error;
  // The top bit counts here as well: shape 0x80 gives 64 % 3 = 1, a narrow text, and also adds the
  // cause below.
  switch ((shape >> 1) % 3) {
    case 0: error = Common::Error(code, location); break;
    case 1: error = Common::Error(code, location, text.c_str()); break;
    default: error = Common::Error(code, location, wide.c_str()); break;
  }
  if (shape & 0x80) Common::AddPosixError(error, errnoValue);

  Common::SerializedChain bytes = Common::SerializeErrorChain(error);
  auto records = Common::DeserializeErrorChain({bytes.bytes.get(), bytes.size});
  // An error that has not failed must serialise to a single byte and read back as an empty list.
  if (!error.Failed()) {
    Check(bytes.size == 1 && records && records->empty());
    return 0;
  }
  Check(records.has_value());
  const Common::ErrorRecord* r = error.First();
  // Records and causes are walked in step, outermost first. A surplus record meets a null r here;
  // a lacking one leaves r set for the last check.
  for (const Common::ChainRecord& read : *records) {
    Check(r != nullptr && read.code == r->code && read.locationId == r->location.id);
    Check(read.text == Common::ToUtf8(Common::RecordText(*r)));
    bool lineSeen = false;
    for (const Common::ChainParam& p : read.params) {
      if (p.name == "$line") lineSeen = p.type == 'N' && p.number == r->location.line;
      if (p.name == "$module") Check(p.type == 'A' && p.text == Common::kModuleTag);
    }
    // A line of zero must not be written as a parameter, and a nonzero one must come back with its
    // exact number.
    Check(lineSeen == (r->location.line != 0));
    r = r->cause;
  }
  Check(r == nullptr);
  return 0;
}
