// UTF-16 <-> UTF-8 conversions at the library's edges.
#include "core/common/utf.h"

#include <gtest/gtest.h>

namespace Common {
namespace {

// Checks the conversions against tables of inputs and complete expected outputs, so a missing or
// extra unit fails as well as a wrong one. The cases sit where the encodings change: the ends of
// each UTF-8 length, paired and lone surrogates, and malformed bytes.
TEST(UtfTest, ToUtf8) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  // A literal is split after a hex escape where the next letter would be read as another hex
  // digit.
  const Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},         // lone high surrogate
      {std::u16string(1, char16_t(0xDC00)) + u"a", "\xED\xB0\x80" "a"},  // lone low surrogate
      {std::u16string(u"ab\0cd", 5), "ab"},                          // stops at a zero unit
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.in), c.out);
  // The cast names the pointer overload, the one that turns null into an empty string.
  EXPECT_EQ(ToUtf8(static_cast<const char16_t*>(nullptr)), "");
}

TEST(UtfTest, FromUtf8ReplacesInvalidBytes) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  // A rejected sequence yields one U+FFFD per byte, since decoding resumes right after the lead:
  // C0 fails as overlong, then 80 as a stray continuation byte.
  const Case cases[] = {
      {"\xC3\xA9\xF0\x9F\x98\x80", u"\u00E9\U0001F600"},
      {"\xC3", u"\uFFFD"},                  // truncated
      {"\xC0\x80", u"\uFFFD\uFFFD"},        // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"a\xFF" "b", u"a\uFFFDb"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.in), c.out) << c.in;
}

TEST(UtfTest, SingleCodePointsAtTheLengthBoundaries) {
  struct Case {
    uint32_t codePoint;
    std::string utf8;
    std::u16string units;
  };
  // The appenders pass the surrogate 0xD800 through, unlike FromUtf8.
  const Case cases[] = {
      {0x7F, "\x7F", u"\x7F"},
      {0x80, "\xC2\x80", u"\x80"},
      {0x7FF, "\xDF\xBF", u"\u07FF"},
      {0x800, "\xE0\xA0\x80", u"\u0800"},
      {0xD800, "\xED\xA0\x80", std::u16string(1, char16_t(0xD800))},
      {0xFFFF, "\xEF\xBF\xBF", u"\uFFFF"},
      {0x10000, "\xF0\x90\x80\x80", u"\U00010000"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    std::string utf8;
    AppendCodePoint(utf8, c.codePoint);
    EXPECT_EQ(utf8, c.utf8) << c.codePoint;
    std::u16string units;
    AppendUnits(units, c.codePoint);
    EXPECT_EQ(units, c.units) << c.codePoint;
  }
}

TEST(UtfTest, WidenBytesKeepsByteValues) {
  EXPECT_EQ(WidenBytes("a\xE9\xFF"), (std::u16string{u'a', char16_t(0xE9), char16_t(0xFF)}));
}

}  // namespace
}  // namespace Common
