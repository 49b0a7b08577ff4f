// Case-insensitive name comparison and hashing. ASCII names are handled directly:
// ASCII letters upper-case alike in every locale except that Turkish and Azerbaijani
// map i to a dotted capital, which matters only where an i stands against an I. Other
// names go through ICU's full case mapping.
#include "core/common/registry/linux/registry_names.h"

#include <cstring>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace Common::Registry {
namespace {

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c > 127) return false;
  }
  return true;
}

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Turkish and Azerbaijani upper-case i to U+0130, so ASCII names differ from the
// ASCII rule there.
bool DefaultLocaleMapsAsciiI() {
  const char* language = icu::Locale::getDefault().getLanguage();
  return std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
}

// FNV-1a over the code units, with a final mix so that the low bits, which pick a
// slot in a table, depend on every unit.
class UnitHash {
 public:
  void Add(char16_t unit) { state_ = (state_ ^ unit) * 0x100000001B3u; }
  uint64_t Value() const {
    uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    return h;
  }

 private:
  uint64_t state_ = 0xCBF29CE484222325u;
};

icu::UnicodeString Upper(std::u16string_view text) {
  icu::UnicodeString upper(text.data(), int32_t(text.size()));
  upper.toUpper();
  return upper;
}

}  // namespace

bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b) {
  if (!IsAscii(a) || !IsAscii(b)) return Upper(a) == Upper(b);
  if (a.size() != b.size()) return false;
  bool iDiffersInCase = false;
  for (size_t k = 0; k < a.size(); ++k) {
    const char16_t upper = AsciiUpper(a[k]);
    if (upper != AsciiUpper(b[k])) return false;
    iDiffersInCase |= upper == u'I' && a[k] != b[k];
  }
  // Only an i against an I can part ASCII names that the ASCII rule calls equal.
  return !iDiffersInCase || !DefaultLocaleMapsAsciiI();
}

std::u16string RegistryNameKey(std::u16string_view name) {
  if (!IsAscii(name) || DefaultLocaleMapsAsciiI()) {
    const icu::UnicodeString upper = Upper(name);
    return std::u16string(upper.getBuffer(), size_t(upper.length()));
  }
  std::u16string key(name);
  for (char16_t& c : key) c = AsciiUpper(c);
  return key;
}

uint64_t RegistryNameHash(std::u16string_view name) {
  UnitHash hash;
  if (IsAscii(name) && !DefaultLocaleMapsAsciiI()) {
    for (char16_t c : name) hash.Add(AsciiUpper(c));
  } else {
    for (char16_t c : RegistryNameKey(name)) hash.Add(c);
  }
  return hash.Value();
}

}  // namespace Common::Registry
