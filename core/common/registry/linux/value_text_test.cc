// Value texts: the stored form of each kind, what reading accepts and refuses, and the
// strict Base64 of byte values.
#include "core/common/registry/linux/value_text.h"

#include <gtest/gtest.h>

#include "core/common/registry/linux/registry_base64.h"
#include "core/common/registry/linux/registry_errors.h"

namespace Common::Registry {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs tables of values and texts through Serialize and Deserialize, then tests the quoting and
// the Base64 helpers alone and in a full round trip. Each decoding table starts from an output
// holding a known value of 99, which shows whether success replaced it and refusal left it alone.
// Same decides by comparing the variants and uses the serialized form for its message only. Narrow
// makes texts printable in messages, with a question mark for each code unit outside ASCII.
std::string Narrow(std::u16string_view text) {
  std::string narrow;
  for (char16_t c : text) narrow += c < 128 ? char(c) : '?';
  return narrow;
}

// Equality with both values shown by kind and text (the variant has no printer).
testing::AssertionResult Same(const RegistryValue& actual, const RegistryValue& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  // Reached only for unequal values. The texts may still look alike, since an empty list and a
  // list of one empty string both serialize to an empty text.
  const auto [type, text] = Serialize(actual);
  const auto [expectedType, expectedText] = Serialize(expected);
  return testing::AssertionFailure() << Narrow(type) << " \"" << Narrow(text) << "\", expected "
                                     << Narrow(expectedType) << " \"" << Narrow(expectedText) << "\"";
}

TEST(ValueTextTest, SerializeWritesTypeNameAndText) {
  struct Case {
    RegistryValue value;
    std::u16string type;
    std::u16string text;
  };
  // Explicit types choose the variant's alternative, as Tdword(0) and Tqword(0) would give the
  // same text. One, two and three bytes cover the three Base64 endings: two padding signs, one and
  // none. A typed value without data still carries its code and semicolon.
  const Case cases[] = {
      {TString(u"a \"quoted\" text"), u"TString", u"a \"quoted\" text"},
      {TMultiString{u"one", u"", u"three"}, u"TMultiString", u"one\n\nthree"},
      {TMultiString{}, u"TMultiString", u""},
      {Tdword(0), u"Tdword", u"0"},
      {Tdword(4294967295u), u"Tdword", u"4294967295"},
      {Tqword(18446744073709551615ull), u"Tqword", u"18446744073709551615"},
      {TBinaryValue{}, u"TBinaryValue", u""},
      {TBinaryValue{0x41}, u"TBinaryValue", u"QQ=="},
      {TBinaryValue{0x41, 0x42}, u"TBinaryValue", u"QUI="},
      {TBinaryValue{0x41, 0x42, 0x43}, u"TBinaryValue", u"QUJD"},
      {TTypedBinaryValue{1, {}}, u"TTypedBinaryValue", u"00000001;"},
      {TTypedBinaryValue{0xDEADBEEF, {0xFF, 0xFE}}, u"TTypedBinaryValue", u"DEADBEEF;//4="},
  };
  for (const Case& c : cases) {
    const auto [type, text] = Serialize(c.value);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(text, c.text) << Narrow(c.type);
  }
}

TEST(ValueTextTest, DeserializeAcceptsTheseTexts) {
  struct Case {
    std::u16string type;
    std::u16string text;
    RegistryValue expected;
  };
  // Reading is looser than writing. Numbers may have leading white space and zeros, so " \t007" is
  // 7, and Base64 may contain white space even between its padding signs. A carriage return is
  // kept as part of its string. In "  ff    ;" two spaces, two digits and four spaces make up the
  // eight places of the code.
  const Case cases[] = {
      {u"TString", u"", TString()},
      {u"TMultiString", u"", TMultiString{u""}},
      {u"TMultiString", u"a", TMultiString{u"a"}},
      {u"TMultiString", u"a\n", TMultiString{u"a"}},
      {u"TMultiString", u"a\n\nb\r", TMultiString{u"a", u"", u"b\r"}},
      {u"TMultiString", u"\n", TMultiString{u""}},
      {u"Tdword", u"42", Tdword(42)},
      {u"Tdword", u"4294967295", Tdword(4294967295u)},
      {u"Tdword", u" \t007", Tdword(7)},
      {u"Tqword", u"18446744073709551615", Tqword(18446744073709551615ull)},
      {u"TBinaryValue", u"", TBinaryValue{}},
      {u"TBinaryValue", u"QQ==", TBinaryValue{0x41}},
      {u"TBinaryValue", u"QUI=", TBinaryValue{0x41, 0x42}},
      {u"TBinaryValue", u"QQ==\n", TBinaryValue{0x41}},
      {u"TBinaryValue", u"QQ= =", TBinaryValue{0x41}},
      {u"TBinaryValue", u" QU\r\nJD\t", TBinaryValue{0x41, 0x42, 0x43}},
      {u"TTypedBinaryValue", u"0000000a;", TTypedBinaryValue{10, {}}},
      {u"TTypedBinaryValue", u"  ff    ;QQ==", TTypedBinaryValue{0xFF, {0x41}}},
      {u"TTypedBinaryValue", u"FFFFFFFF;QUI=", TTypedBinaryValue{0xFFFFFFFF, {0x41, 0x42}}},
  };
  for (const Case& c : cases) {
    // Starts as a value that no row expects, so an output left unwritten cannot pass.
    RegistryValue out = Tqword(99);
    const Error error = Deserialize(c.type, c.text, out);
    EXPECT_FALSE(error.Failed()) << Narrow(c.text);
    EXPECT_TRUE(Same(out, c.expected)) << Narrow(c.text);
  }
}

TEST(ValueTextTest, DeserializeRefusesTheseAndLeavesTheOutputAlone) {
  struct Case {
    std::u16string type;
    std::u16string text;
    uint32_t code;
  };
  // Type names are matched with their case, so "tdword" is unknown. "4294967296" and
  // "18446744073709551616" are each one above the largest number of their type. White space after
  // a number is refused, though it is allowed in front. For typed data the semicolon must be at
  // index 8: "1;QQ==" has it at 1, "00000001" has none. "0000 001;" has it in place but a blank
  // between the digits.
  const Case cases[] = {
      {u"", u"1", Code::kInvalidType},
      {u"tdword", u"1", Code::kInvalidType},
      {u"TSTRING", u"", Code::kInvalidType},
      {u"Tdword", u"", Code::kReadValueFailed},
      {u"Tdword", u"   ", Code::kReadValueFailed},
      {u"Tdword", u"4294967296", Code::kReadValueFailed},
      {u"Tdword", u"1 ", Code::kReadValueFailed},
      {u"Tdword", u"0x10", Code::kReadValueFailed},
      {u"Tdword", u"-1", Code::kReadValueFailed},
      {u"Tqword", u"18446744073709551616", Code::kReadValueFailed},
      {u"Tqword", u"12a", Code::kReadValueFailed},
      {u"TBinaryValue", u"QQ", Code::kReadValueFailed},
      {u"TBinaryValue", u"QQ=", Code::kReadValueFailed},
      {u"TBinaryValue", u"QUI==", Code::kReadValueFailed},
      {u"TBinaryValue", u"Q===", Code::kReadValueFailed},
      {u"TBinaryValue", u"====", Code::kReadValueFailed},
      {u"TBinaryValue", u"QQ==x", Code::kReadValueFailed},
      {u"TBinaryValue", u"QUJ", Code::kReadValueFailed},
      {u"TBinaryValue", u"QU-D", Code::kReadValueFailed},
      {u"TBinaryValue", u"QU\u00c4D", Code::kReadValueFailed},
      {u"TBinaryValue", u"QUJD\u0141", Code::kReadValueFailed},
      {u"TTypedBinaryValue", u"1;QQ==", Code::kReadValueFailed},
      {u"TTypedBinaryValue", u"00000001", Code::kReadValueFailed},
      {u"TTypedBinaryValue", u"        ;", Code::kReadValueFailed},
      {u"TTypedBinaryValue", u"0000 001;", Code::kReadValueFailed},
      {u"TTypedBinaryValue", u"0000000g;", Code::kReadValueFailed},
      {u"TTypedBinaryValue", u"00000001;QQ", Code::kReadValueFailed},
  };
  for (const Case& c : cases) {
    RegistryValue out = Tqword(99);
    const Error error = Deserialize(c.type, c.text, out);
    // The code tells an unknown type from a text that fails to parse, so both kinds of refusal
    // stand in one table.
    EXPECT_EQ(error.Code(), c.code) << Narrow(c.text);
    // Also covers typed data whose code is valid and whose Base64 is not, as in "00000001;QQ":
    // nothing may be stored halfway.
    EXPECT_TRUE(Same(out, Tqword(99)));
  }
}

// The location reported is a fixed name for the store, not the path of the source that raised the
// error, and callers see it together with the message text.
TEST(ValueTextTest, ErrorsCarryTheStoreTagAndTheCatalogueText) {
  RegistryValue out;
  const Error badType = Deserialize(u"Tbyte", u"1", out);
  EXPECT_EQ(badType.Text(), u"Invalid type of value.");
  EXPECT_STREQ(badType.First()->location.file, "core/common/registry/linux/reg_linux");
  EXPECT_STREQ(badType.First()->location.function, "Deserialize");
  EXPECT_EQ(Deserialize(u"Tdword", u"x", out).Text(), u"Failed to read registry value.");
}

TEST(ValueTextTest, EveryKindReadsBackWhatWasWritten) {
  // The string holds quotes of its own to show that only the outer pair is taken off. The numbers
  // include 0 and one with just the top bit set. An empty list is not among the values, because
  // its empty text reads back as a list of one empty string.
  const RegistryValue values[] = {
      TString(u"say \"hi\"\n"),         TMultiString{u"x", u"", u"\u00e9\u4e2d"},
      Tdword(0),                        Tqword(1ull << 63),
      TBinaryValue{},                   TBinaryValue{0, 1, 2, 253, 254, 255, 7},
      TTypedBinaryValue{0x80000000, {}}, TTypedBinaryValue{3, {9, 8, 7, 6}},
  };
  for (const RegistryValue& value : values) {
    const auto [type, text] = Serialize(value);
    RegistryValue out;
    // StripQuotes returns a view into the temporary made by QuoteText. That temporary lives until
    // the end of this full expression, so the view must be used within it and not be kept in a
    // variable.
    ASSERT_FALSE(Deserialize(type, StripQuotes(QuoteText(text)), out).Failed());
    EXPECT_TRUE(Same(out, value));
  }
}

TEST(ValueTextTest, StripQuotesTakesWhatLiesBetweenTheOuterQuotes) {
  struct Case {
    std::u16string stored;
    std::u16string expected;
  };
  // With fewer than two quotes the text comes back whole, so an unquoted 42 is still readable and
  // a lone quote stays. The last row drops the blanks outside the outer pair and keeps the two
  // quotes within it.
  const Case cases[] = {
      {u"\"0\"", u"0"},
      {u"42", u"42"},
      {u"\"", u"\""},
      {u"x\"y", u"x\"y"},
      {u"\"\"", u""},
      {u" \"a\"b\"c\" ", u"a\"b\"c"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripQuotes(c.stored), c.expected);
}

TEST(ValueTextTest, Base64DecodeInvertsEncodeForEveryTailLength) {
  Bytes bytes;
  // At the start of each round bytes holds n bytes, so the lengths run from 0 to 63 and meet every
  // remainder of a division by 3 many times.
  for (int n = 0; n < 64; ++n) {
    std::u16string text = Base64Encode(bytes);
    // Every started group of three bytes takes four characters: 0 bytes give 0, 1 gives 4 and 4
    // give 8.
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    // The stray byte must be gone afterwards, which shows that decoding replaces the old content
    // and does not append to it.
    Bytes decoded{0xAA};
    ASSERT_TRUE(Base64Decode(text, decoded)) << n;
    EXPECT_EQ(decoded, bytes);
    // Gives each round a different new byte, wrapping at 256: n = 6 adds 233, n = 7 adds 270 - 256
    // = 14.
    bytes.push_back(uint8_t(n * 37 + 11));
  }
}

}  // namespace
}  // namespace Common::Registry
