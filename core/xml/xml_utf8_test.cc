// The strict decoder of the text reader: two-byte letters, the sequences after them and
// invalid bytes at every place of the blocks it decodes at once.
#include "core/xml/xml_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace Common {
namespace {

std::u16string Widened(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(XmlUtf8Test, StrictDecodingFindsEachSequenceWhereverItStands) {
  struct Follower {
    std::string bytes;
    std::u16string units;  // empty: invalid, decoding stops at its first byte
  } followers[] = {
      {"\xC3\xA8", u"\u00E8"},       {"\xDF\xBF", u"\u07FF"},       {"\xE4\xB8\xAD", u"\u4E2D"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"}, {"\t", u"\t"},           {"\x80", u""},
      {"\xC3(", u""},                {"\xC0\x80", u""},             {"\xC1\xBF", u""},
      {"\xE0\x80\x80", u""},         {"\x01", u""},                 {"\xC3\xC3\xA9", u""},
  };
  // A letter after some plain bytes, a follower some bytes later, then plain bytes to
  // the end: every letter and follower lands on every place of a block.
  for (size_t before = 0; before < 18; ++before) {
    for (size_t gap = 0; gap < 20; ++gap) {
      for (const Follower& f : followers) {
        const std::string lead(before, 'a');
        const std::string middle(gap, 'b');
        const std::string tail(20, 'c');
        const std::string bytes = lead + "\xC3\xA9" + middle + f.bytes + tail;
        XmlText out(u"x");
        const size_t bad = AppendStrictUtf8(out, bytes);
        const std::u16string valid = u"x" + Widened(lead) + u"\u00E9" + Widened(middle);
        const std::string where = std::to_string(before) + " " + std::to_string(gap) + " " + f.bytes;
        if (f.units.empty()) {
          EXPECT_EQ(bad, before + 2 + gap) << where;
          EXPECT_EQ(std::u16string(out), valid) << where;
        } else {
          EXPECT_EQ(bad, std::string_view::npos) << where;
          EXPECT_EQ(std::u16string(out), valid + f.units + Widened(tail)) << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace Common
