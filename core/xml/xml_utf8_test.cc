// The strict decoder of the text reader and the lenient one of binary XML: two-byte
// letters, the sequences after them and invalid bytes at every place of the blocks they
// decode at once; and the plain ASCII widening of short binary texts.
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

TEST(XmlUtf8Test, LenientDecodingTakesEachSequenceWhereverItStands) {
  struct Follower {
    std::string bytes;
    std::u16string units;
    bool ends;  // a zero byte: the text ends there
  } followers[] = {
      {"\xC3\xA8", u"\u00E8", false},
      {"\xDF\xBF", u"\u07FF", false},
      {"\xE4\xB8\xAD", u"\u4E2D", false},
      {"\xF0\x9F\x98\x80", u"\U0001F600", false},
      {"\x01", u"\x01", false},
      {"\x80", u"\uFFFD", false},
      {"\xC3(", u"\uFFFD(", false},
      {"\xC0\x80", std::u16string(1, u'\0'), false},
      {"\xC3\xC3\xA9", u"\uFFFD\u00E9", false},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {"\xF8\x80", u"\uFFFD\uFFFD", false},
      {std::string(1, '\0'), u"", true},
  };
  // As above, over two blocks of the widest decoder (64 bytes); whole, and in two
  // pieces split within the follower.
  for (size_t before = 0; before < 130; ++before) {
    for (size_t gap = 0; gap < 66; gap += 3) {
      for (const Follower& f : followers) {
        const std::string lead(before, 'a');
        const std::string middle(gap, 'b');
        const std::string tail(70, 'c');
        const std::string bytes = lead + "\xC3\xA9" + middle + f.bytes + tail;
        const std::u16string expected =
            Widened(lead) + u"\u00E9" + Widened(middle) + f.units + (f.ends ? u"" : Widened(tail));
        const std::string where = std::to_string(before) + " " + std::to_string(gap) + " " + f.bytes;
        std::u16string whole;
        DecodeBinaryXmlText(bytes, whole);
        EXPECT_EQ(whole, expected) << where;
        const size_t split = before + 2 + gap + 1;
        XmlText pieces;
        BinaryXmlTextDecoder decoder;
        const size_t used = decoder.Append(std::string_view(bytes).substr(0, split), false, pieces);
        decoder.Append(std::string_view(bytes).substr(used), true, pieces);
        EXPECT_EQ(std::u16string(pieces), expected) << where;
      }
    }
  }
}

TEST(XmlUtf8Test, PlainAsciiIsWidenedOnlyWhenEveryByteIsPlain) {
  for (size_t size = 0; size < 70; ++size) {
    const std::string plain(size, 'p');
    std::u16string out(size, u'?');
    EXPECT_TRUE(WidenPlainAscii(plain, out.data())) << size;
    EXPECT_EQ(out, Widened(plain)) << size;
    for (size_t at = 0; at < size; ++at) {
      for (char refused : {'\0', '\x80', '\xC3'}) {
        std::string bytes = plain;
        bytes[at] = refused;
        EXPECT_FALSE(WidenPlainAscii(bytes, out.data())) << size << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace Common
