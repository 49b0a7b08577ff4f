// File-system names: 16-bit names at the file interfaces become bytes in ICU's default
// code set (UTF-8 on Linux, whatever the process locale) and back. Bytes that the code
// set cannot decode travel as the units U+F880 to U+F8FF (0xF800 + byte), so every byte
// string survives the trip bytes -> 16-bit -> bytes unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct UConverter;

namespace Common {

inline constexpr char16_t kEscapeFirst = 0xF880;
inline constexpr char16_t kEscapeLast = 0xF8FF;

constexpr bool IsEscapeUnit(char16_t unit) { return unit >= kEscapeFirst && unit <= kEscapeLast; }

// One converter with the escape rules. The process-wide instance behind ToLocalName and
// FromLocalName uses ICU's default converter; tests build their own for named code
// sets. Not synchronised: the caller serialises access.
class LocalNameConverter {
 public:
  // codeSet null: ICU's default converter. When no converter
  // can be opened, names are still converted losslessly: ASCII as is, every other
  // byte escaped.
  explicit LocalNameConverter(const char* codeSet);
  ~LocalNameConverter();
  LocalNameConverter(const LocalNameConverter&) = delete;
  LocalNameConverter& operator=(const LocalNameConverter&) = delete;

  // nullopt when the name holds a character the code set cannot represent (or a lone
  // surrogate). The empty name gives the empty string.
  std::optional<std::string> ToLocal(std::u16string_view name);
  std::u16string FromLocal(std::string_view bytes);

  // True when the code set writes the 128 ASCII characters as themselves, so ASCII
  // names need no conversion.
  bool AsciiCompatible() const { return asciiCompatible_; }

 private:
  bool MapsToItself(char c);
  bool EncodeRun(std::u16string_view run, std::string& out);
  bool RoundTrips(std::u16string_view text, std::string_view bytes);
  void DecodeCharacterWise(std::string_view bytes, std::u16string& out);

  UConverter* converter_ = nullptr;
  bool asciiCompatible_ = true;
};

// The process-wide conversions. The converter is opened on first need and kept; one
// mutex serialises its use. Pure-ASCII names bypass it while it is absent or
// ASCII-compatible.
std::optional<std::string> ToLocalName(std::u16string_view name);
std::u16string FromLocalName(std::string_view bytes);

}  // namespace Common
