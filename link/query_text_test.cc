// The parameter syntax of the query text.
#include "link/query_text.h"

#include <gtest/gtest.h>

namespace Brisko {
namespace {

using namespace std::string_view_literals;

// Pins the exact bytes that AppendParam and the number helpers write, including the smallest and
// largest keys and values with quotes, semicolons or a zero byte. The sv literals matter: they
// keep the text after an embedded zero, where a C string would end.
TEST(AppendParam, WritesKeyQuotedValueAndSemicolon) {
  const struct {
    uint32_t key;
    std::string_view value;
    std::string_view appended;
  } cases[] = {
      {18, "Log"sv, "18=\"Log\";"sv},
      {0, "v"sv, "0=\"v\";"sv},
      {4294967295u, "v"sv, "4294967295=\"v\";"sv},
      {5, "a\"b;c"sv, "5=\"a\"b;c\";"sv},  // no escaping
      {5, "\";"sv, "5=\"\";\";"sv},
      {6, "a\0b"sv, "6=\"a\0b\";"sv},
      {18, ""sv, ""sv},  // an empty value writes nothing
  };
  for (const auto& c : cases) {
    // Starting with a parameter already present shows that the call appends and leaves earlier
    // text alone.
    std::string text = "1=\"x\";";
    AppendParam(text, c.key, c.value);
    EXPECT_EQ(text, "1=\"x\";" + std::string(c.appended)) << c.key;
  }
  std::string text;
  AppendParam(text, 18, "Log");
  // Two digits, the equals sign, two quotes, three letters and the semicolon.
  EXPECT_EQ(text.size(), 9u);
}

TEST(NumberForms, DecimalAndHexTexts) {
  EXPECT_EQ(DecimalText(0), "0");
  EXPECT_EQ(DecimalText(4294967295u), "4294967295");
  std::string text;
  AppendHex32(text, 13);
  text += '+';
  AppendHex64(text, 0xABCDEF0123456789ull);
  EXPECT_EQ(text, "0x0000000D+0xABCDEF0123456789");
}

}  // namespace
}  // namespace Brisko
