// Number text: the parser's accepted and refused forms, and the writers' flags.
#include "core/common/number_text.h"

#include <gtest/gtest.h>

#include <string>

namespace Common {
namespace {

struct ParseCase {
  const char* text;
  unsigned radix;
  bool ok;
  uint64_t value;  // also checked on failure: what was read so far
};

// The two overflow rows stop one digit short of the end. "10000000000000000h" has seventeen
// digits: after sixteen the value is 0x1000000000000000, above the limit of 0x0FFFFFFFFFFFFFFF for
// one more, so that value remains.
const ParseCase kParseCases[] = {
    {"200", 10, true, 200},
    {"1Fh", 10, true, 31},
    {"1fH", 10, true, 31},
    {"0x1F", 10, true, 31},
    {"0X1f", 10, true, 31},
    {"  12  ", 10, true, 12},
    {"0", 10, true, 0},
    {"18446744073709551615", 10, true, UINT64_MAX},
    {"FFFFFFFFFFFFFFFFh", 10, true, UINT64_MAX},
    {"ff", 16, true, 255},
    {"z", 36, true, 35},
    {"101", 2, true, 5},
    {"0x", 10, false, 0},
    {"0xh", 10, false, 0},
    {"0x1Fh", 10, false, 31},     // "h" after an "x" prefix
    {"1F h", 10, false, 31},      // space before the "h"
    {"1 2", 10, false, 1},
    {"1h2", 10, false, 1},
    {"00x1", 10, false, 0},       // "x" only right after a single "0"
    {"1x1", 10, false, 1},
    {"0x1", 16, false, 0},        // the prefix is a decimal-argument form only
    {"1Fh", 16, false, 31},
    {"", 10, false, 0},
    {"   ", 10, false, 0},
    {"h", 10, false, 0},
    {"-1", 10, false, 0},
    {"+1", 10, false, 0},
    {"12a", 10, false, 12},
    {"1:", 10, false, 1},
    {"18446744073709551616", 10, false, 1844674407370955161},
    {"10000000000000000h", 10, false, 0x1000000000000000},
    {"12\xC3\xA9", 10, false, 12},
    {"1", 1, false, 0},
    {"1", 37, false, 0},
};

TEST(ParseUnsigned, EightBitText) {
  for (const ParseCase& c : kParseCases) {
    // No row expects 12345, so a parser that returned without setting value would be noticed, as
    // in the rows with radix 1 and 37, which expect 0.
    uint64_t value = 12345;
    EXPECT_EQ(ParseUnsigned(std::string_view(c.text), c.radix, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(ParseUnsigned, SixteenBitTextAgreesWithEightBit) {
  for (const ParseCase& c : kParseCases) {
    std::string narrow(c.text);
    // Widening byte by byte is right for ASCII only; the two UTF-8 bytes of this row would become
    // two unrelated units.
    if (narrow.find('\xC3') != std::string::npos) continue;  // bytes, not units
    std::u16string wide(narrow.begin(), narrow.end());
    uint64_t value = 12345;
    EXPECT_EQ(ParseUnsigned(std::u16string_view(wide), c.radix, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(ParseUnsigned, SixteenBitTextRefusesUnitsBeyondAscii) {
  uint64_t value = 0;
  EXPECT_FALSE(ParseUnsigned(std::u16string_view(u"1\u0661"), 10, value));  // Arabic-Indic one
  EXPECT_FALSE(ParseUnsigned(std::u16string_view(u"\uFF11"), 10, value));   // full-width one
  // The low byte of U+0130 is 0x30, the code of "0". A parser that cut units down to bytes would
  // accept this text, while DigitValue compares the whole unit.
  EXPECT_FALSE(ParseUnsigned(std::u16string_view(u"1\u0130"), 36, value));  // not an ASCII letter
}

// Shows the buffer as FormatDecimal32 leaves it. The '#' fill makes untouched places visible, and
// length receives the function's own result, so the two can be checked separately.
std::string Decimal(uint32_t value, unsigned flags, size_t& length) {
  char out[kNumberTextCapacity];
  std::fill(std::begin(out), std::end(out), '#');
  length = FormatDecimal32(value, out, flags);
  // The size is fixed at 11, the most the function may write, instead of length, so that padding,
  // terminator and stray writes past the digits show up in the comparison.
  return std::string(out, 11);
}

TEST(FormatDecimal32, Flags) {
  struct Case {
    uint32_t value;
    unsigned flags;
    const char* buffer;  // the first 11 characters of the buffer; '#' = untouched
    size_t length;
  } const cases[] = {
      {0, 0, "0##########", 1},
      {42, 0, "42#########", 2},
      {4294967295u, 0, "4294967295#", 10},
      {42, kNumberTerminate, "42\0########", 2},
      {42, kDecimalSpacePad, "        42#", 10},
      {0, kDecimalSpacePad, "         0#", 10},
      {42, kDecimalSpacePad | kNumberTerminate, "        42\0", 10},
      {42, kDecimalLeftAlign, "42        #", 2},
      {42, kDecimalLeftAlign | kNumberTerminate, "42\0       #", 2},
      {4294967295u, kDecimalLeftAlign, "4294967295#", 10},
  };
  for (const Case& c : cases) {
    size_t length = 0;
    // The explicit size keeps the zero characters inside the expected literals; without it
    // "42\0########" would end after "42". A literal in the table therefore needs exactly 11
    // characters.
    EXPECT_EQ(Decimal(c.value, c.flags, length), std::string(c.buffer, 11)) << c.value << " flags " << c.flags;
    EXPECT_EQ(length, c.length) << c.value << " flags " << c.flags;
  }
}

// Returns the text without its terminator and checks the place just behind it: a zero if one was
// asked for, otherwise the '#' of the fill, which proves that nothing was written there.
template <typename Value>
std::string Hex(Value value, unsigned flags) {
  char out[kNumberTextCapacity];
  std::fill(std::begin(out), std::end(out), '#');
  size_t n = FormatHex(value, out, flags);
  if (flags & kNumberTerminate) {
    EXPECT_EQ(out[n], '\0');
  } else {
    EXPECT_EQ(out[n], '#');
  }
  return std::string(out, n);
}

TEST(FormatHex, WidthsAndMarks) {
  EXPECT_EQ(Hex(uint8_t{0xA}, 0), "0A");
  EXPECT_EQ(Hex(uint16_t{0xBEEF}, 0), "BEEF");
  EXPECT_EQ(Hex(uint32_t{13}, 0), "0000000D");
  EXPECT_EQ(Hex(uint64_t{0x0123456789ABCDEF}, 0), "0123456789ABCDEF");
  EXPECT_EQ(Hex(uint32_t{0x40011}, kHexPrefix | kNumberTerminate), "0x00040011");
  EXPECT_EQ(Hex(uint32_t{0x40011}, kHexPrefix | kHexUpperMarks), "0X00040011");
  // Without a prefix the suffix form puts a "0" in front, so a two-digit value takes four
  // characters.
  EXPECT_EQ(Hex(uint8_t{0xFF}, kHexSuffix), "0FFh");
  EXPECT_EQ(Hex(uint8_t{0xFF}, kHexSuffix | kHexUpperMarks), "0FFH");
  EXPECT_EQ(Hex(uint16_t{1}, kHexPrefix | kHexSuffix), "0x0001h");
  EXPECT_EQ(Hex(uint16_t{1}, kHexPrefix | kHexSuffix | kHexUpperMarks | kNumberTerminate), "0X0001H");
  // This is the longest text the flags can produce: 2 + 16 + 1 = 19 characters, or 20 with a
  // terminator.
  EXPECT_EQ(Hex(~uint64_t{0}, kHexPrefix | kHexSuffix), "0xFFFFFFFFFFFFFFFFh");
}

TEST(FormatHex, SixteenBitTextMatchesEightBit) {
  // The 8-bit text serves as the expected value, so the 16-bit writer is checked against the
  // results proven above.
  for (unsigned flags : {0u, kHexPrefix, kHexSuffix, kHexPrefix | kHexSuffix | kHexUpperMarks}) {
    char16_t wide[kNumberTextCapacity];
    // The terminator is requested here but not in the expected text; both agree because the
    // returned count leaves it out.
    size_t n = FormatHex(uint32_t{0xDEADBEEF}, wide, flags | kNumberTerminate);
    std::string expected = Hex(uint32_t{0xDEADBEEF}, flags);
    EXPECT_EQ(std::u16string(wide, n), std::u16string(expected.begin(), expected.end()));
    EXPECT_EQ(wide[n], u'\0');
    // wide still holds the longer text of the previous call, so just the first n units may be
    // compared.
    n = FormatHex(uint16_t{0xBEEF}, wide, flags);
    expected = Hex(uint16_t{0xBEEF}, flags);
    EXPECT_EQ(std::u16string(wide, n), std::u16string(expected.begin(), expected.end()));
    n = FormatHex(uint8_t{0x5A}, wide, flags);
    expected = Hex(uint8_t{0x5A}, flags);
    EXPECT_EQ(std::u16string(wide, n), std::u16string(expected.begin(), expected.end()));
  }
}

}  // namespace
}  // namespace Common
