// The request head and body bytes of a report, compared byte for byte.
#include "http_utils/http_request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace Brisko::HttpUtils {
namespace {

// Whole strings are compared, so a change in header order, spacing or line ends fails here; the
// first test varies only the body length, the second only the field's text.
TEST(HttpRequestHeadTest, HeadBytes) {
  const std::string target = "http://kb.example/errorcode/";
  const struct {
    // 0 drops both form headers and 1 is the smallest length that brings them in.
    size_t bodyLength;
    std::string expected;
  } cases[] = {
      {0, "POST http://kb.example/errorcode/ HTTP/1.0\r\nHost:kb.example\r\n\r\n"},
      {1,
       "POST http://kb.example/errorcode/ HTTP/1.0\r\n"
       "Content-Type:application/x-www-form-urlencoded\r\nContent-Length:1\r\n"
       "Host:kb.example\r\n\r\n"},
      {1234,
       "POST http://kb.example/errorcode/ HTTP/1.0\r\n"
       "Content-Type:application/x-www-form-urlencoded\r\nContent-Length:1234\r\n"
       "Host:kb.example\r\n\r\n"},
      {1000000,
       "POST http://kb.example/errorcode/ HTTP/1.0\r\n"
       "Content-Type:application/x-www-form-urlencoded\r\nContent-Length:1000000\r\n"
       "Host:kb.example\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bodyLength);
    EXPECT_EQ(BuildRequestHead(target, "kb.example", c.bodyLength), c.expected);
  }
}

TEST(HttpRequestHeadTest, BodyIsTheFormFieldWithoutLineEnd) {
  // "-" and "_" must come through unescaped.
  EXPECT_EQ(BuildRequestBody("AbC-_09"), "encoded=AbC-_09");
  // Empty text still gives eight bytes, so a head sized from such a body keeps its form headers.
  EXPECT_EQ(BuildRequestBody(""), "encoded=");
}

}  // namespace
}  // namespace Brisko::HttpUtils
