// Decimal and hexadecimal number text for 8-bit and 16-bit strings.
#include "core/common/number_text.h"

#include <limits>
#include <type_traits>

namespace Common {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The width comes from the type of Unsigned alone and leading zeros stay, so 13 as uint32_t gives
// "0000000D". The longest text is 64-bit with both marks and a terminator: 2 + 16 + 1 + 1 = 20
// characters.
template <typename Char, typename Unsigned>
size_t WriteHex(Unsigned value, Char* out, unsigned flags) {
  const bool upper = (flags & kHexUpperMarks) != 0;
  const bool prefix = (flags & kHexPrefix) != 0;
  const bool suffix = (flags & kHexSuffix) != 0;
  size_t n = 0;
  // With both marks set, the zero of "0x" already leads the text, so the suffix adds no second
  // one.
  if (prefix) {
    out[n++] = Char('0');
    out[n++] = Char(upper ? 'X' : 'x');
  } else if (suffix) {
    out[n++] = Char('0');  // keeps a leading letter digit from reading as a name
  }
  // The first shift selects the top four bits: for uint8_t it is 4, so 0xA writes "0" and then
  // "A". shift has to be signed, because the loop ends when it drops to -4.
  for (int shift = int{sizeof(Unsigned)} * 8 - 4; shift >= 0; shift -= 4) {
    out[n++] = Char(kHexDigits[(value >> shift) & 0xF]);
  }
  if (suffix) out[n++] = Char(upper ? 'H' : 'h');
  if (flags & kNumberTerminate) out[n] = Char(0);
  return n;
}

template <typename Char>
bool IsSpace(Char c) {
  return c == Char(' ');
}

template <typename Char>
bool IsHexMark(Char c) {
  return c == Char('h') || c == Char('H');
}

// The value of c as a digit of any radix up to 36, or 36 when it is none.
template <typename Char>
unsigned DigitValue(Char c) {
  // Going through the unsigned type keeps bytes from 0x80 up from turning negative where char is
  // signed.
  const auto u = static_cast<std::make_unsigned_t<Char>>(c);
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'z') return u - 'a' + 10;
  if (u >= 'A' && u <= 'Z') return u - 'A' + 10;
  // No accepted radix exceeds 36, so the test digit >= radix in Parse refuses this value in each
  // of them.
  return 36;
}

template <typename Char>
bool Parse(std::basic_string_view<Char> text, unsigned radixArgument, uint64_t& value) {
  value = 0;
  if (radixArgument < 2 || radixArgument > 36) return false;
  uint64_t radix = radixArgument;
  const bool decimalArgument = radixArgument == 10;
  // The closing "h" must be known before the first digit is read: in "1Fh" the F is valid only if
  // radix is already 16.
  if (decimalArgument) {
    if (text.empty()) return false;
    size_t last = text.size();
    while (last > 0 && IsSpace(text[last - 1])) --last;
    if (last > 0 && IsHexMark(text[last - 1])) radix = 16;
  }
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  if (i == text.size()) return false;

  bool trailingSpace = false;  // a space after the number: only spaces may follow
  bool ended = false;          // an "h" ended the number
  bool prefixed = false;       // an "x" made the number hexadecimal
  size_t charactersRead = 0;
  size_t digitsSincePrefix = 0;
  for (; i < text.size(); ++i) {
    const Char c = text[i];
    if (IsSpace(c)) {
      trailingSpace = true;
      continue;
    }
    if (trailingSpace || ended) return false;
    if (static_cast<std::make_unsigned_t<Char>>(c) < '0') return false;
    if (decimalArgument) {
      if (IsHexMark(c)) {
        if (prefixed) return false;
        ended = true;
        continue;
      }
      // charactersRead == 1 also guarantees that text[i - 1] exists. An "x" that fails this test
      // falls through to DigitValue, where its 33 is refused.
      if ((c == Char('x') || c == Char('X')) && charactersRead == 1 && value == 0 &&
          text[i - 1] == Char('0')) {
        radix = 16;
        prefixed = true;
        // The "0" before the "x" no longer counts as a digit, so "0x" alone fails at the final
        // return.
        digitsSincePrefix = 0;
        ++charactersRead;
        continue;
      }
    }
    const unsigned digit = DigitValue(c);
    if (digit >= radix) return false;
    // Testing before the multiplication keeps value from wrapping. For 18446744073709551616 the
    // last digit is 6 and the limit 1844674407370955160; value is already 1844674407370955161, so
    // it is refused and stays as it was.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / radix) return false;
    value = value * radix + digit;
    ++charactersRead;
    ++digitsSincePrefix;
  }
  return digitsSincePrefix > 0;
}

}  // namespace

size_t FormatDecimal32(uint32_t value, char* out, unsigned flags) {
  char digits[10];
  size_t count = 0;
  // The digits come out lowest first and are written back in reverse. The body runs once even for
  // 0, which therefore gives "0".
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);

  size_t n = 0;
  // Space padding wins when both layout flags are set.
  if (flags & kDecimalSpacePad) {
    for (; n < 10 - count; ++n) out[n] = ' ';
  } else if (flags & kDecimalLeftAlign) {
    // n stays 0, so the digits overwrite the first spaces and the result counts digits only. A
    // terminator then lands right after them, inside the padding.
    for (size_t k = 0; k < 10; ++k) out[k] = ' ';
  }
  while (count > 0) out[n++] = digits[--count];
  if (flags & kNumberTerminate) out[n] = '\0';
  return n;
}

size_t FormatHex(uint8_t value, char* out, unsigned flags) { return WriteHex(value, out, flags); }
size_t FormatHex(uint16_t value, char* out, unsigned flags) { return WriteHex(value, out, flags); }
size_t FormatHex(uint32_t value, char* out, unsigned flags) { return WriteHex(value, out, flags); }
size_t FormatHex(uint64_t value, char* out, unsigned flags) { return WriteHex(value, out, flags); }
size_t FormatHex(uint8_t value, char16_t* out, unsigned flags) { return WriteHex(value, out, flags); }
size_t FormatHex(uint16_t value, char16_t* out, unsigned flags) { return WriteHex(value, out, flags); }
size_t FormatHex(uint32_t value, char16_t* out, unsigned flags) { return WriteHex(value, out, flags); }

bool ParseUnsigned(std::string_view text, unsigned radix, uint64_t& value) {
  return Parse(text, radix, value);
}
bool ParseUnsigned(std::u16string_view text, unsigned radix, uint64_t& value) {
  return Parse(text, radix, value);
}

}  // namespace Common
