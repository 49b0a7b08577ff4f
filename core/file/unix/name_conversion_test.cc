// File-name conversion: every byte string survives bytes -> 16-bit -> bytes, undecodable
// bytes appear as escape units, unrepresentable names fail, and the process-wide
// converter is UTF-8 in every locale.
#include "core/file/unix/name_conversion.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/file/unix/posix_dir.h"
#include "core/file/unix/posix_dir_test_support.h"

namespace Common {
namespace {

// Byte strings that trip up a naive conversion in one code set or another.
const std::vector<std::string> kTrickyBytes = {
    "",
    "plain.txt",
    "caf\xC3\xA9",           // valid UTF-8
    "\xE9t\xE9",             // Latin-1 letters, invalid as UTF-8
    "\xEF\xA2\x80",          // UTF-8 of U+F880, the first escape unit itself
    "\xEF\xA3\xBF",          // UTF-8 of U+F8FF
    "\xED\xA0\x80",          // an encoded surrogate
    "\xC0\xAF",              // overlong '/'
    "\xF4\x90\x80\x80",      // beyond U+10FFFF
    "\xE2\x82",              // truncated sequence at the end
    "\xE2\x82(x",            // truncated sequence followed by ASCII
    "\xF0\x9F\x98\x80.png",  // supplementary character
    "\x80\xBF\xFF\xFE",      // stray continuation and never-valid bytes
    "\x81\x40\x81",          // Shift_JIS lead bytes, the last one cut off
    "\x1B$B",                // an ISO-2022 escape
    std::string("a\0b", 3),  // an embedded NUL
};

const char* const kCodeSets[] = {"UTF-8", "ISO-8859-1", "US-ASCII", "Shift_JIS", "GB18030"};

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  return out;
}

// Returns an empty string when bytes survive the round trip, else a description.
std::string RoundTripFailure(LocalNameConverter& converter, const std::string& bytes) {
  std::u16string wide = converter.FromLocal(bytes);
  std::optional<std::string> back = converter.ToLocal(wide);
  if (!back) return "cannot convert back: " + Hex(bytes);
  if (*back != bytes) return Hex(bytes) + "came back as " + Hex(*back);
  return {};
}

std::vector<std::string> RandomByteStrings(unsigned seed, int count) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> highByte(0x80, 255);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string s(static_cast<size_t>(length(random)), '\0');
    // Half the strings mostly high bytes, where the multi-byte decoders do their work.
    bool high = i % 2 == 0;
    for (char& c : s) c = static_cast<char>(high ? highByte(random) : byte(random));
    out.push_back(std::move(s));
  }
  return out;
}

TEST(LocalNameConverter, TrickyBytesSurviveInEveryCodeSet) {
  for (const char* codeSet : kCodeSets) {
    LocalNameConverter converter(codeSet);
    for (const std::string& bytes : kTrickyBytes)
      EXPECT_EQ(RoundTripFailure(converter, bytes), "") << codeSet;
  }
}

TEST(LocalNameConverter, RandomBytesSurviveInEveryCodeSet) {
  std::vector<std::string> samples = RandomByteStrings(20261222, 3000);
  for (const char* codeSet : kCodeSets) {
    LocalNameConverter converter(codeSet);
    for (const std::string& bytes : samples) {
      std::string failure = RoundTripFailure(converter, bytes);
      ASSERT_EQ(failure, "") << codeSet;
    }
  }
}

TEST(LocalNameConverter, DecodesValidTextAndEscapesTheRest) {
  struct Case {
    const char* codeSet;
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {"UTF-8", "caf\xC3\xA9", u"caf\u00E9"},
      {"UTF-8", "\xE9", u"\uF8E9"},
      {"UTF-8", "a\xE2\x82", u"a\uF8E2\uF882"},
      {"UTF-8", "\xF0\x9F\x98\x80", u"\U0001F600"},
      // A genuine U+F880 is carried byte by byte, so it cannot be mistaken for 0x80.
      {"UTF-8", "\xEF\xA2\x80", u"\uF8EF\uF8A2\uF880"},
      {"ISO-8859-1", "\xE9", u"\u00E9"},
      {"ISO-8859-1", "\x80", u"\u0080"},
      {"US-ASCII", "\xE9x", u"\uF8E9x"},
  };
  for (const Case& c : cases) {
    LocalNameConverter converter(c.codeSet);
    EXPECT_EQ(converter.FromLocal(c.bytes), c.wide) << c.codeSet << " " << Hex(c.bytes);
  }
}

TEST(LocalNameConverter, EncodesNamesOrRefusesThem) {
  struct Case {
    const char* codeSet;
    std::u16string wide;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"UTF-8", u"", std::string()},
      {"UTF-8", u"caf\u00E9", std::string("caf\xC3\xA9")},
      {"UTF-8", u"\uF8E9", std::string("\xE9")},
      {"UTF-8", u"x\uF8C3\uF8A9y", std::string("x\xC3\xA9y")},
      {"UTF-8", u"a\xD800", std::nullopt},  // lone surrogate
      {"ISO-8859-1", u"\u00E9\uF8FF", std::string("\xE9\xFF")},
      {"ISO-8859-1", u"\u0416", std::nullopt},  // Cyrillic has no Latin-1 byte
      {"ISO-8859-1", u"ok\u20AC", std::nullopt},
      {"US-ASCII", u"\u00E9", std::nullopt},
  };
  for (const Case& c : cases) {
    LocalNameConverter converter(c.codeSet);
    EXPECT_EQ(converter.ToLocal(c.wide), c.bytes) << c.codeSet;
  }
}

// The process-wide converter is ICU's default one, UTF-8 whatever the locale, also in a
// host that never called setlocale. Each locale is checked in a fresh child, since the
// converter is opened at its first use.
std::string CheckProcessConverter(const char* locale, const std::string& dir) {
  if (locale != nullptr && setlocale(LC_ALL, locale) == nullptr)
    return std::string("cannot set ") + locale;
  if (FromLocalName("caf\xC3\xA9") != u"caf\u00E9") return "UTF-8 not decoded";
  if (ToLocalName(u"caf\u00E9") != std::string("caf\xC3\xA9")) return "UTF-8 not encoded";
  if (ToLocalName(u"\u0416") != std::string("\xD0\x96")) return "Cyrillic not encoded";
  // A Latin-1 byte is no UTF-8: it travels as its escape unit, both ways.
  if (FromLocalName("\xE9") != u"\uF8E9") return "0xE9 not escaped";
  if (ToLocalName(u"\uF8E9") != std::string("\xE9")) return "0xE9 did not come back";
  for (const std::string& bytes : RandomByteStrings(7, 2000)) {
    std::optional<std::string> back = ToLocalName(FromLocalName(bytes));
    if (!back || *back != bytes) return "lost " + Hex(bytes);
  }
  for (const std::string& bytes : kTrickyBytes) {
    std::optional<std::string> back = ToLocalName(FromLocalName(bytes));
    if (!back || *back != bytes) return "lost " + Hex(bytes);
  }
  posix_dir parent(dir);
  std::unique_ptr<rio_file> file(parent.Create(u"caf\u00E9", false, nullptr));
  if (!file) return "Create failed: " + ToUtf8(parent.GetError().Text());
  if (!posix_dir_test::Exists(dir + "/caf\xC3\xA9")) return "Create made another name";
  return {};
}

bool LocaleAvailable(const char* name) {
  locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
  if (l == nullptr) return false;
  freelocale(l);
  return true;
}

TEST(ProcessNameConversion, IsUtf8InEveryLocale) {
  // null: the process never calls setlocale and stays in the C locale.
  for (const char* locale : {static_cast<const char*>(nullptr), "C", "C.UTF-8", "en_US.ISO-8859-1"}) {
    const std::string name = locale != nullptr ? locale : "(never set)";
    if (locale != nullptr && !LocaleAvailable(locale)) {
      GTEST_SKIP() << "locale " << name
                   << " is not installed (localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1)";
    }
    posix_dir_test::TempDir dir;
    EXPECT_EQ(posix_dir_test::RunInChild([&] { return CheckProcessConverter(locale, dir.path()); }), "")
        << name;
  }
}

}  // namespace
}  // namespace Common
