// Quoting and JSON escaping of arbitrary bytes, and the JSON writer's layout.
#include "tools/brisko/output_format.h"

#include <gtest/gtest.h>

#include <sstream>

namespace BriskoTool {
namespace {

struct EscapeCase {
  std::string input;
  std::string quoted;
  std::string json;
};

TEST(OutputFormatTest, EscapesEveryByteThatIsNotPlainUtf8) {
  const EscapeCase cases[] = {
      {"plain", "\"plain\"", "plain"},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "a\\\"b\\\\c"},
      {"line\nnext\ttab", "\"line\\nnext\\ttab\"", "line\\nnext\\u0009tab"},
      {"\x1b[31m", "\"\\x1B[31m\"", "\\u001b[31m"},
      {std::string("nul\0x", 5), "\"nul\\x00x\"", "nul\\u0000x"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\"", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"\xFF", "\"\\xFF\"", "\\ufffd"},
      {"\xC0\xAF", "\"\\xC0\\xAF\"", "\\ufffd\\ufffd"},             // overlong "/"
      {"\xED\xA0\x80", "\"\\xED\\xA0\\x80\"", "\\ufffd\\ufffd\\ufffd"},  // a lone surrogate
      {"\xF4\x90\x80\x80", "\"\\xF4\\x90\\x80\\x80\"", "\\ufffd\\ufffd\\ufffd\\ufffd"},  // past U+10FFFF
      {"\xE2\x82", "\"\\xE2\\x82\"", "\\ufffd\\ufffd"},             // cut short
  };
  for (const EscapeCase& c : cases) {
    // The expected text is added to the failure message to tell which row of the table failed.
    EXPECT_EQ(Quoted(c.input), c.quoted) << c.quoted;
    EXPECT_EQ(JsonEscape(c.input), c.json) << c.quoted;
  }
}

TEST(OutputFormatTest, HexHasFixedWidth) {
  EXPECT_EQ(Hex(0x40011, 8), "0x00040011");
  EXPECT_EQ(Hex(0xFFFFFFFFFFFFFFFFull, 16), "0xFFFFFFFFFFFFFFFF");
}

TEST(OutputFormatTest, WriterSeparatesAndNestsValues) {
  std::ostringstream out;
  JsonWriter json(out);
  // Each call returns the writer, so the chain's order is the document's order, and every Begin
  // needs its End in the same nesting.
  json.BeginObject().Field("a", 1).Key("list").BeginArray().String("x").Null().EndArray();
  // An empty object must close as {} without a line break, which the expected text below checks.
  json.Key("empty").BeginObject().EndObject().EndObject();
  json.Finish();
  EXPECT_EQ(out.str(), "{\n  \"a\": 1,\n  \"list\": [\n    \"x\",\n    null\n  ],\n  \"empty\": {}\n}\n");
}

}  // namespace
}  // namespace BriskoTool
