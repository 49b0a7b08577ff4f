// Encoding and decoding of registry values as type name and text.
#include "core/common/registry/linux/value_text.h"

#include <limits>

#include "core/common/number_text.h"
#include "core/common/registry/linux/registry_base64.h"
#include "core/common/registry/linux/registry_errors.h"

namespace Common::Registry {
namespace {

// Turns a registry value into a type name and a text, and back. Serialize takes the name by the
// variant's index and lets TextOf build the text; Deserialize looks the name up in the same table
// and switches on its position. The order here must therefore match both the alternatives of
// RegistryValue and the numbers of RegistryValueKind. Decoders that can fail fill a local first
// and assign out last. Quotes are handled apart: QuoteText follows Serialize, StripQuotes precedes
// Deserialize.
constexpr std::u16string_view kTypeNames[] = {u"TString",      u"TMultiString", u"Tdword",
                                              u"Tqword",       u"TBinaryValue", u"TTypedBinaryValue"};

Error ReadFailed() { return RegistryError(Code::kReadValueFailed, "Deserialize", 215); }

std::u16string DecimalText(uint64_t number) {
  // Twenty digits are enough for the largest 64-bit number, 18446744073709551615. They are
  // produced lowest first and copied out in reverse.
  char16_t digits[20];
  size_t n = 0;
  // The test comes after the first digit, so that 0 gives "0" and not an empty text.
  do {
    digits[n++] = char16_t(u'0' + number % 10);
    number /= 10;
  } while (number != 0);
  std::u16string text;
  while (n > 0) text += digits[--n];
  return text;
}

// Stream-style extraction of an unsigned decimal number from the low bytes of the code
// units: leading white space, then at least one digit, up to the end of the text and
// within max. Signs are refused: the writer never produces one.
bool ParseDecimal(std::u16string_view text, uint64_t max, uint64_t& number) {
  size_t i = 0;
  auto low = [&](size_t k) { return char(text[k] & 0xFF); };
  while (i < text.size() && (low(i) == ' ' || (low(i) >= '\t' && low(i) <= '\r'))) ++i;
  // An empty or blank text is refused here; without this it would pass the loop below and read as
  // 0.
  if (i == text.size()) return false;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = low(i);
    if (c < '0' || c > '9') return false;
    const unsigned digit = unsigned(c - '0');
    // Tested before multiplying, so value never wraps. With max 4294967295 and value 429496729, a
    // next digit 5 gives the bound 429496729 and passes, while 6 gives 429496728 and is refused.
    // max must be at least 9, or max - digit could wrap.
    if (value > (max - digit) / 10) return false;
    value = value * 10 + digit;
  }
  number = value;
  return true;
}

// The type code field: eight upper-case hexadecimal digits.
std::u16string TypeCodeText(uint32_t code) {
  char16_t digits[kNumberTextCapacity];
  return std::u16string(digits, FormatHex(code, digits, 0));
}

// Cuts at each line feed: "a\n\nb" gives "a", "" and "b". A feed at the very end closes the last
// string and starts no new one, so "a\n" gives just "a". The result has at least one string; an
// empty text gives one empty string.
TMultiString SplitLines(std::u16string_view text) {
  TMultiString strings;
  size_t start = 0;
  for (;;) {
    const size_t feed = text.find(u'\n', start);
    // Without a further feed the count is npos, which takes the rest of the text.
    strings.emplace_back(text.substr(start, feed == std::u16string_view::npos ? feed : feed - start));
    if (feed == std::u16string_view::npos || feed + 1 == text.size()) break;
    start = feed + 1;
  }
  return strings;
}

class TextOf : public boost::static_visitor<std::u16string> {
 public:
  std::u16string operator()(const TString& s) const { return s; }
  std::u16string operator()(const TMultiString& strings) const {
    std::u16string text;
    // The feed goes between strings, not after the last, so a single string is written unchanged.
    for (size_t k = 0; k < strings.size(); ++k) {
      if (k > 0) text += u'\n';
      text += strings[k];
    }
    return text;
  }
  std::u16string operator()(Tdword n) const { return DecimalText(n); }
  std::u16string operator()(Tqword n) const { return DecimalText(n); }
  std::u16string operator()(const TBinaryValue& bytes) const { return Base64Encode(bytes); }
  // The code fills eight places, which puts the semicolon at index 8, where Deserialize insists on
  // it.
  std::u16string operator()(const TTypedBinaryValue& typed) const {
    return TypeCodeText(typed.type) + u';' + Base64Encode(typed.data);
  }
};

}  // namespace

std::pair<std::u16string, std::u16string> Serialize(const RegistryValue& value) {
  return {std::u16string(kTypeNames[value.which()]), boost::apply_visitor(TextOf(), value)};
}

Error Deserialize(std::u16string_view typeName, std::u16string_view text, RegistryValue& out) {
  // The comparison is exact, including case. An unknown name leaves kind one past the table,
  // matches no case and ends at the invalid-type error below.
  size_t kind = 0;
  while (kind < std::size(kTypeNames) && kTypeNames[kind] != typeName) ++kind;
  switch (RegistryValueKind(kind)) {
    case RegistryValueKind::kString:
      out = TString(text);
      return Success();
    case RegistryValueKind::kMultiString:
      out = SplitLines(text);
      return Success();
    case RegistryValueKind::kDword: {
      uint64_t n = 0;
      // The limit passed here makes the narrowing to Tdword below lossless.
      if (!ParseDecimal(text, std::numeric_limits<Tdword>::max(), n)) return ReadFailed();
      out = Tdword(n);
      return Success();
    }
    case RegistryValueKind::kQword: {
      uint64_t n = 0;
      if (!ParseDecimal(text, std::numeric_limits<Tqword>::max(), n)) return ReadFailed();
      out = Tqword(n);
      return Success();
    }
    case RegistryValueKind::kBinary: {
      TBinaryValue bytes;
      if (!Base64Decode(text, bytes)) return ReadFailed();
      out = std::move(bytes);
      return Success();
    }
    case RegistryValueKind::kTypedBinary: {
      TTypedBinaryValue typed;
      // The type code field: spaces, hexadecimal digits, spaces, and nothing else.
      uint64_t code = 0;
      // The test for the semicolon must come first: once it is at index 8 the text has at least
      // nine units, so both substr calls are in range. For "00000001;" the second yields an empty
      // view and thus empty data.
      if (text.find(u';') != 8 || !ParseUnsigned(text.substr(0, 8), 16, code) ||
          !Base64Decode(text.substr(9), typed.data)) {
        return ReadFailed();
      }
      typed.type = uint32_t(code);
      out = std::move(typed);
      return Success();
    }
  }
  return RegistryError(Code::kInvalidType, "Deserialize", 207);
}

// Searches from both ends, so quotes inside the text survive and anything outside the outer pair
// is dropped. The result is a view into stored, not a copy, and is valid only as long as the
// characters of stored are.
std::u16string_view StripQuotes(std::u16string_view stored) {
  const size_t first = stored.find(u'"');
  if (first == std::u16string_view::npos) return stored;
  const size_t last = stored.rfind(u'"');
  // A lone quote is found by both searches; without this return the length below would wrap
  // around.
  if (last == first) return stored;
  return stored.substr(first + 1, last - first - 1);
}

// Inner quotes are not escaped: StripQuotes goes by the outermost pair and so gives them back
// untouched.
std::u16string QuoteText(std::u16string_view text) {
  std::u16string stored;
  stored.reserve(text.size() + 2);
  stored += u'"';
  stored += text;
  stored += u'"';
  return stored;
}

}  // namespace Common::Registry
