// Binary XML: the exact bytes of version 1, both decoders, the lenient text decoder,
// truncated and corrupt documents, limits, and the round trip through the tree.
#include "core/xml/binary_xml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "core/xml/xml_test_files.h"
#include "core/xml/xml_utf8.h"

namespace Common {
namespace {

using XmlTest::Describe;
using XmlTest::Element;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

std::string WriteBinary(const XmlElement& root) {
  XmlTest::StringOutput output;
  EXPECT_TRUE(WriteBinaryXml(root, output));
  return output.data;
}

TEST(BinaryXmlTest, WritesVersionOneBytes) {
  EXPECT_EQ(WriteBinary(*Element("r")), "BXML" + Bytes({1, 1, 0, 1, 'r', 0, 1, 0}));

  // The second element of a name is written as its number only; attribute names
  // share the table.
  auto twins = Element("r");
  SetElementAttribute(*twins, "a", u"1");
  AppendChildElement(*twins, Element("r", u"x"));
  EXPECT_EQ(WriteBinary(*twins), "BXML" + Bytes({1, 1, 0, 1, 'r', 1, 1, 1, 'a', 1, '1', 2, 0,
                                                 0, 0, 1, 1, 'x', 0}));

  auto long_text = Element("r", std::u16string(150, u'\u00E9'));
  const std::string bytes = WriteBinary(*long_text);
  EXPECT_EQ(bytes.substr(10, 3), Bytes({1, 0xAC, 0x02}));
  EXPECT_EQ(bytes.size(), 13u + 300u);

  // A zero unit ends the text.
  EXPECT_EQ(WriteBinary(*Element("r", std::u16string(u"ab\0cd", 5))),
            "BXML" + Bytes({1, 1, 0, 1, 'r', 0, 1, 2, 'a', 'b'}));
}

TEST(BinaryXmlTest, RefusesTreesItCannotWrite) {
  auto crowded = Element("r");
  for (int i = 0; i < 256; ++i) SetElementAttribute(*crowded, "a" + std::to_string(i), u"");
  auto deep = Element("e");
  XmlElement* tip = deep.get();
  for (size_t i = 1; i <= kMaxXmlDepth; ++i) tip = AppendChildElement(*tip, Element("e"));
  for (const XmlElement* tree : {static_cast<const XmlElement*>(crowded.get()),
                                 static_cast<const XmlElement*>(deep.get())}) {
    XmlTest::StringOutput output;
    EXPECT_FALSE(WriteBinaryXml(*tree, output));
    EXPECT_TRUE(output.data.empty());
    EXPECT_EQ(output.GetError().Code(), FileCode::kNotSupported);
  }
  crowded->attributes.erase(crowded->attributes.begin());
  XmlTest::StringOutput output;
  EXPECT_TRUE(WriteBinaryXml(*crowded, output));
}

struct Read {
  bool ok;
  XmlReadStatus status;
  Error error;
  std::string tree;
};

Read ReadAfterMagic(const std::string& bytes, size_t piece = SIZE_MAX) {
  std::unique_ptr<XmlElement> root;
  binary_reader builder(root);
  XmlTest::StringInput input(bytes, piece);
  Read result;
  result.ok = ReadBinaryXml(builder, input, &result.status);
  result.error = input.GetError();
  if (root) result.tree = Describe(*root);
  return result;
}

TEST(BinaryXmlTest, DecodesBothVersions) {
  struct Case {
    std::string bytes;
    std::string tree;
  } cases[] = {
      {Bytes({1, 1, 0, 1, 'r', 0, 1, 0}), "r{}"},
      // r[a="1"]{"x" r{} "y"} with a duplicate attribute that keeps its first value.
      {Bytes({1, 0, 0, 1, 'r', 2, 1, 1, 'a', 1, '1', 1, 1, '2', 2, 1, 'x', 0, 0, 1, 0, 1, 'y'}),
       "r[a=\"1\"]{\"x\"r{}\"y\"}"},
      // Version 2: names from 1, values and items with a length doubled, odd items raw.
      {Bytes({2, 1, 1, 1, 'r', 2, 1, 'a', 2, '1', 0, 2, 'x', 3, 1, 'c', 0, 3, '#', 0, 5, 'z', 'z', 0}),
       "r[a=\"1\"]{\"x\"c{}}"},
      // Bytes after the root are not examined.
      {Bytes({1, 1, 0, 1, 'r', 0, 1, 0, 0xFF, 0xFF}), "r{}"},
  };
  for (const Case& c : cases) {
    for (size_t piece : XmlTest::kPieceSizes) {
      Read read = ReadAfterMagic(c.bytes, piece);
      EXPECT_TRUE(read.ok);
      EXPECT_EQ(read.tree, c.tree);
    }
  }
}

// Writes down every report it receives, in order.
class ReportLog : public xml_reader_interface {
 public:
  void OnBeginDocument() override { log += "begin"; }
  void OnEndDocument() override { log += " end"; }
  void OnStartElement(std::string_view name) override { log += " <" + std::string(name); }
  void OnEndElement() override { log += " >"; }
  void OnAttribute(std::string_view name, std::u16string_view value) override {
    log += " @" + std::string(name) + "=" + Narrow(value);
  }
  void OnText(std::u16string_view text) override { log += " '" + Narrow(text) + "'"; }
  void OnData(std::string_view data) override { log += " #" + std::string(data); }
  std::string log;

 private:
  static std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }
};

// Forwards every report to another consumer, so that the decoder sees a consumer that is
// not a binary_reader.
class ForwardingConsumer : public xml_reader_interface {
 public:
  explicit ForwardingConsumer(xml_reader_interface& target) : target_(target) {}
  void OnBeginDocument() override { target_.OnBeginDocument(); }
  void OnEndDocument() override { target_.OnEndDocument(); }
  void OnStartElement(std::string_view name) override { target_.OnStartElement(name); }
  void OnEndElement() override { target_.OnEndElement(); }
  void OnAttribute(std::string_view name, std::u16string_view value) override {
    target_.OnAttribute(name, value);
  }
  void OnText(std::u16string_view text) override { target_.OnText(text); }
  void OnData(std::string_view data) override { target_.OnData(data); }

 private:
  xml_reader_interface& target_;
};

// Version 1: r[a="1" a="2"]{"x" r{} "y"}, the second a a duplicate.
const std::string kVersionOneSample =
    Bytes({1, 0, 0, 1, 'r', 2, 1, 1, 'a', 1, '1', 1, 1, '2', 2, 1, 'x', 0, 0, 1, 0, 1, 'y'});
// Version 2: r with attributes b, a and b again, a text, and a child c with attributes
// out of order and a raw item.
const std::string kVersionTwoSample =
    Bytes({2, 1, 1, 1, 'r', 2, 1, 'b', 2, '1', 3, 1, 'a', 2, '2', 2, 2, '3', 0, 2, 'x',
           4, 1, 'c', 3, 2, '9', 2, 2, '8', 0, 3, 'd', 0, 0, 0});

TEST(BinaryXmlTest, AConsumerReceivesEveryReportInDocumentOrder) {
  struct Case {
    std::string bytes;
    bool ok;
    std::string log;
  } cases[] = {
      {kVersionOneSample, true, "begin <r @a=1 @a=2 'x' <r '' > 'y' > end"},
      {kVersionTwoSample, true, "begin <r @b=1 @a=2 @b=3 'x' <c @a=9 @b=8 #d > '' > end"},
      {Bytes({2, 1, 0}), true, "begin end"},
      // Reports stop at the first read that fails; the document still ends.
      {Bytes({1, 1, 0, 1, 'r', 0, 1, 5, 'a'}), false, "begin <r end"},
  };
  for (const Case& c : cases) {
    for (size_t piece : XmlTest::kPieceSizes) {
      ReportLog consumer;
      XmlTest::StringInput input(c.bytes, piece);
      EXPECT_EQ(ReadBinaryXml(consumer, input), c.ok);
      EXPECT_EQ(consumer.log, c.log);
    }
  }
}

TEST(BinaryXmlTest, ABinaryReaderBuildsTheSameTreeFromReports) {
  for (const std::string& bytes : {kVersionOneSample, kVersionTwoSample}) {
    std::unique_ptr<XmlElement> root;
    binary_reader builder(root);
    ForwardingConsumer forwarder(builder);
    XmlTest::StringInput input(bytes);
    ASSERT_TRUE(ReadBinaryXml(forwarder, input));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Describe(*root), ReadAfterMagic(bytes).tree);
  }

  // A start after the root has ended replaces the tree, a text replaces the last one,
  // and a text outside any element goes nowhere.
  std::unique_ptr<XmlElement> root;
  binary_reader builder(root);
  xml_reader_interface& reader = builder;
  reader.OnBeginDocument();
  reader.OnStartElement("a");
  reader.OnEndElement();
  reader.OnStartElement("b");
  reader.OnAttribute("k", u"1");
  reader.OnAttribute("k", u"2");
  reader.OnText(u"first");
  reader.OnText(u"second");
  reader.OnEndElement();
  reader.OnText(u"outside");
  reader.OnEndDocument();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Describe(*root), "b[k=\"1\"]{\"second\"}");
}

// The reader takes a block of attributes whose bytes it has met before as a whole; the
// same bytes must mean what they meant, and bytes that defined a name mean something else
// once the name is known. Blocks are found by their first 8 bytes.
TEST(BinaryXmlTest, RepeatedAttributeBytesKeepTheirMeaning) {
  const std::string five(5, 'v');
  const std::string name(5, 'a');
  struct Case {
    std::string bytes;
    std::string tree;
  } cases[] = {
      // Version 1: r{c[a="vvvvv"] and twice more}, the name a defined in the first block.
      {Bytes({1, 1, 0, 1, 'r', 0, 4, 0, 1, 1, 'c', 1, 2, 1, 'a', 5}) + five + Bytes({1, 0, 0, 1, 1, 2, 5}) + five +
           Bytes({1, 0, 0, 1, 1, 2, 5}) + five + Bytes({1, 0, 0}),
       R"(r{c[a="vvvvv"]{}c[a="vvvvv"]{}c[a="vvvvv"]{}})"},
      // The first block defines aaaaa with a zero byte (an empty value); the same bytes
      // again give the known aaaaa the value "aaaaa" and end the element.
      {Bytes({1, 1, 0, 1, 'r', 0, 3, 0, 1, 1, 'c', 1, 2, 5}) + name + Bytes({1, 0, 1, 0, 0, 1, 1, 2, 5}) + name +
           Bytes({1, 0, 0}),
       R"(r{c[aaaaa=""]{}c[aaaaa="aaaaa"]{}})"},
      // Version 2: r{c[a="vvvvv"] and twice more}.
      {Bytes({2, 1, 1, 1, 'r', 0, 0, 2, 1, 'c', 3, 1, 'a', 10}) + five + Bytes({0, 0, 0, 0, 2, 3, 10}) + five +
           Bytes({0, 0, 0, 0, 2, 3, 10}) + five + Bytes({0, 0, 0, 0, 0}),
       R"(r{c[a="vvvvv"]{}c[a="vvvvv"]{}c[a="vvvvv"]{}})"},
  };
  for (const Case& c : cases) {
    for (size_t piece : XmlTest::kPieceSizes) {
      Read read = ReadAfterMagic(c.bytes, piece);
      EXPECT_TRUE(read.ok) << piece;
      EXPECT_EQ(read.tree, c.tree) << piece;
    }
  }

  // Far beyond the reader's first buffer, so that blocks also straddle the points where
  // it moves or grows, at any piece size.
  auto wide = std::make_unique<XmlElement>("w");
  for (int n = 0; n < 20000; ++n) {
    XmlElement* child = AppendChildElement(*wide, std::make_unique<XmlElement>("c"));
    SetElementAttribute(*child, "name", n % 7 == 0 ? u"seventh" : u"other");
    SetElementAttribute(*child, "type", n % 3 == 0 ? u"third" : u"rest");
  }
  const std::string bytes = XmlTest::Save(wide.get(), 8);
  for (size_t piece : {size_t{SIZE_MAX}, size_t{7}}) {
    XmlTest::Parsed parsed = XmlTest::Parse(bytes, piece);
    ASSERT_TRUE(parsed.ok) << piece;
    EXPECT_TRUE(ElementsEqual(*wide, *parsed.root)) << piece;
  }
}

// Blocks met before are compared with the unread bytes in words: a block that agrees
// with a known one in its first 8 bytes (which find it) but for a single byte, before,
// at or after a word's end, is read afresh, at lengths from one word to several.
TEST(BinaryXmlTest, BlocksThatDifferInOneByteAreNotTakenForEachOther) {
  for (size_t length : {5, 6, 12, 13, 14, 21, 29}) {
    for (size_t at : {size_t{0}, length / 2, length - 1}) {
      const std::string first(length, 'v');
      const std::string second = first.substr(0, at) + 'w' + first.substr(at + 1);
      std::string text = "<w>";
      for (const std::string* value : {&first, &first, &second, &first, &second, &second}) {
        text += "<c a=\"" + *value + "\"/>";
      }
      const XmlTest::Parsed tree = XmlTest::Parse(text + "</w>");
      ASSERT_TRUE(tree.ok);
      XmlTest::Parsed parsed = XmlTest::Parse(XmlTest::Save(tree.root.get(), 8));
      ASSERT_TRUE(parsed.ok) << length << " " << at;
      EXPECT_TRUE(ElementsEqual(*tree.root, *parsed.root)) << length << " " << at;
    }
  }
}

std::string Number(uint32_t value) {
  std::string out;
  for (; value >= 0x80; value >>= 7) out += static_cast<char>(0x80 | (value & 0x7F));
  return out + static_cast<char>(value);
}

TEST(BinaryXmlTest, ManyAttributesAreOrderedAndTheFirstOfANameStays) {
  // Version 2, no count limit: names a<n> numbered from 2 in descending order of n,
  // then a0 once more under a new number.
  constexpr uint32_t kCount = 300;
  std::string bytes = Bytes({2, 1, 1, 1, 'r'});
  for (uint32_t n = kCount; n-- > 0;) {
    const std::string name = "a" + std::to_string(n);
    bytes += Number(kCount + 1 - n) + Number(static_cast<uint32_t>(name.size())) + name + Bytes({2, 'v'});
  }
  bytes += Number(kCount + 2) + Bytes({2, 'a', '0', 2, 'w', 0, 0, 0});
  Read read = ReadAfterMagic(bytes);
  ASSERT_TRUE(read.ok);
  XmlTest::Parsed parsed = XmlTest::Parse("BXML" + bytes);
  ASSERT_TRUE(parsed.ok);
  const auto& attributes = parsed.root->attributes;
  EXPECT_EQ(attributes.size(), kCount);
  EXPECT_TRUE(std::is_sorted(attributes.begin(), attributes.end()));
  EXPECT_EQ(GetElementAttribute(*parsed.root, "a0", u""), u"v");
}

// Version 1: a root named by a name of nameBytes, with references children that refer
// to that name by its number.
std::string ReusedName(size_t nameBytes, uint32_t references) {
  std::string bytes = Bytes({1, 1, 0}) + Number(static_cast<uint32_t>(nameBytes)) +
                      std::string(nameBytes, 'n') + Bytes({0}) + Number(references + 1) + Bytes({0});
  for (uint32_t i = 0; i < references; ++i) bytes += Bytes({0, 0, 1, 0, 0});
  return bytes;
}

// Version 1: a root with distinct children named n0, n1..., then references children
// that refer to one name of nameBytes by its number.
std::string ManyNamesThenReusedName(uint32_t distinct, size_t nameBytes, uint32_t references) {
  std::string bytes = Bytes({1, 1, 0, 1, 'r', 0}) + Number(distinct + references + 1) + Bytes({0});
  for (uint32_t i = 0; i < distinct; ++i) {
    const std::string name = "n" + std::to_string(i);
    bytes += Number(i + 1) + Number(static_cast<uint32_t>(name.size())) + name + Bytes({0, 1, 0, 0});
  }
  bytes += Number(distinct + 1) + Number(static_cast<uint32_t>(nameBytes)) + std::string(nameBytes, 'n') +
           Bytes({0, 1, 0, 0});
  for (uint32_t i = 1; i < references; ++i) bytes += Number(distinct + 1) + Bytes({0, 1, 0, 0});
  return bytes;
}

// Counts the elements it is told of.
class ElementCounter : public xml_reader_interface {
 public:
  void OnStartElement(std::string_view) override { ++elements; }
  size_t elements = 0;
};

TEST(BinaryXmlTest, NameReferencesCannotMultiplyTheInput) {
  Read fits = ReadAfterMagic(ReusedName(1024, 200));
  EXPECT_TRUE(fits.ok);
  EXPECT_EQ(fits.tree.size(), 201 * (1024 + 2));

  // 256 KiB of name referred to a thousand times: the tree holds the name once.
  const std::string reused = ReusedName(256 * 1024, 1000);
  XmlTest::Parsed parsed = XmlTest::Parse("BXML" + reused);
  ASSERT_TRUE(parsed.ok);
  ASSERT_EQ(parsed.root->children.size(), 1000u);
  for (const auto& child : parsed.root->children) {
    EXPECT_EQ(child->name.view().data(), parsed.root->name.view().data());
  }

  // A consumer is handed the name for every reference, and a tree copies the names
  // beyond those it shares: then the references would make 256 MiB of names.
  ElementCounter consumer;
  XmlTest::StringInput input(reused);
  XmlReadStatus status = XmlReadStatus::kOk;
  EXPECT_FALSE(ReadBinaryXml(consumer, input, &status));
  EXPECT_EQ(status, XmlReadStatus::kTooLarge);
  EXPECT_LT(consumer.elements, 100u);

  constexpr uint32_t kDistinct = 20000;
  EXPECT_TRUE(XmlTest::Parse("BXML" + ManyNamesThenReusedName(kDistinct, 1024, 100)).ok);
  parsed = XmlTest::Parse("BXML" + ManyNamesThenReusedName(kDistinct, 256 * 1024, 1000));
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.status, XmlReadStatus::kTooLarge);
  ASSERT_NE(parsed.root, nullptr);
  EXPECT_LT(parsed.root->children.size(), kDistinct + 100);
}

// A consumer that runs out of memory at the first element.
class ExhaustedConsumer : public xml_reader_interface {
 public:
  void OnStartElement(std::string_view) override { throw std::bad_alloc(); }
};

TEST(BinaryXmlTest, RunningOutOfMemoryFailsTheRead) {
  ExhaustedConsumer consumer;
  XmlTest::StringInput input(Bytes({1, 1, 0, 1, 'r', 0, 1, 0}));
  XmlReadStatus status = XmlReadStatus::kOk;
  EXPECT_FALSE(ReadBinaryXml(consumer, input, &status));
  EXPECT_EQ(status, XmlReadStatus::kTooLarge);
}

std::u16string Decoded(std::string_view bytes) {
  std::u16string text = u"left over";
  DecodeBinaryXmlText(bytes, text);
  return text;
}

TEST(BinaryXmlTest, TextsAreDecodedLeniently) {
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"a\xC3\xA9", u"a\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xED\xA0\x80", std::u16string(1, char16_t{0xD800})},
      // Two- and three-byte forms are taken as they are, overlong ones included.
      {"\xC0\x80x", std::u16string(u"\0x", 2)},
      {"\xC3", u"\uFFFD"},
      {"\xC3x", u"\uFFFDx"},
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80z", u"\uFFFD\uFFFD\uFFFD\uFFFDz"},
      {"\xF8\x80", u"\uFFFD\uFFFD"},
      {std::string("ab\0cd", 5), u"ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.bytes), c.text) << c.bytes;

  // Long runs: the character after them, a zero byte, and a broken sequence are found
  // at every place of a block decoded at once.
  for (size_t k = 0; k < 40; ++k) {
    const std::string run(k, 'a');
    const std::u16string wide(k, u'a');
    EXPECT_EQ(Decoded(run + "\xC3\xA9" + run + std::string(1, '\0') + "zz"), wide + u"\u00E9" + wide);
    EXPECT_EQ(Decoded(run + "\xC3"), wide + u"\uFFFD");
    EXPECT_EQ(Decoded(run + "\x7F" + run), wide + u"\u007F" + wide);
  }
}

TEST(BinaryXmlTest, TextsSplitAcrossReadsDecodeAsAWhole) {
  // Sequences of every length, broken ones and a zero byte, so that reads of any size
  // cut some of them; a long text arrives in many reads of the input's buffer.
  std::string mixed;
  for (int i = 0; i < 30; ++i) mixed += "ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3x\xF4\x90\x80\x80";
  const std::string lead(70000, 'a');
  std::string long_mixed;
  while (long_mixed.size() < 100000) long_mixed += mixed;
  // Latin prose, decoded a block at a time: two-byte letters at every place of a block,
  // and among them a lead byte without its second byte and a second byte without lead.
  std::string latin;
  for (size_t k = 0; k < 40; ++k) latin += std::string(k, 'a') + "\xC3\xA9";
  std::string broken_latin;
  for (size_t k = 0; k < 40; ++k) {
    broken_latin += latin.substr(0, 100 + k) + "\xC3" + latin.substr(0, 50 + k) + "\xA9";
  }
  const std::string zero(1, '\0');
  for (const std::string& text : {mixed, mixed + "\xE2\x82", mixed + zero + mixed, lead + mixed + lead,
                                  long_mixed + "\xF0\x9F", long_mixed + zero + lead, latin, broken_latin}) {
    const std::string bytes =
        Bytes({1, 1, 0, 1, 't', 0, 1}) + Number(static_cast<uint32_t>(text.size())) + text;
    std::string expected;
    XmlTest::AppendQuoted(expected, Decoded(text));
    for (size_t piece : XmlTest::kPieceSizes) {
      Read read = ReadAfterMagic(bytes, piece);
      EXPECT_TRUE(read.ok);
      EXPECT_EQ(read.tree, "t{" + expected + "}") << piece;
    }
  }
}

TEST(BinaryXmlTest, BrokenDocumentsFail) {
  struct Case {
    std::string bytes;
    XmlReadStatus status;
    uint32_t inputCode;
  } cases[] = {
      {Bytes({3, 1, 0, 1, 'r', 0, 1, 0}), XmlReadStatus::kBadBinary, 0},
      {Bytes({1}), XmlReadStatus::kInputError, FileCode::kEndOfFile},
      {Bytes({1, 1, 0, 1, 'r', 0, 1, 5, 'a', 'b'}), XmlReadStatus::kInputError, FileCode::kEndOfFile},
      // A string claiming 4 GiB, and one claiming more than there is.
      {Bytes({1, 1, 0, 1, 'r', 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a'}), XmlReadStatus::kTooLarge, 0},
      {Bytes({1, 1, 0, 1, 'r', 0, 1, 0xFF, 0xFF, 0x7F, 'a'}), XmlReadStatus::kInputError,
       FileCode::kEndOfFile},
      // A text count of 0 leaves no valid reading; neither does a six-byte number.
      {Bytes({1, 1, 0, 1, 'r', 0, 0}), XmlReadStatus::kBadBinary, 0},
      {Bytes({1, 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), XmlReadStatus::kBadBinary, 0},
      // Counts that promise more children or attributes than follow.
      {Bytes({1, 1, 0, 1, 'r', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0}), XmlReadStatus::kInputError,
       FileCode::kEndOfFile},
      {Bytes({1, 1, 0, 1, 'r', 0xFF, 0, 0}), XmlReadStatus::kInputError, FileCode::kEndOfFile},
      {Bytes({2, 1, 1, 1, 'r', 0, 0}), XmlReadStatus::kInputError, FileCode::kEndOfFile},
  };
  for (const Case& c : cases) {
    Read read = ReadAfterMagic(c.bytes);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.error.Code(), c.inputCode);
  }

  // Through the document reader, a truncated string leaves the end-of-file error.
  XmlTest::Parsed parsed = XmlTest::Parse("BXML" + Bytes({1, 1, 0, 1, 'r', 0, 1, 5, 'a'}));
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.inputError.Code(), FileCode::kEndOfFile);
  EXPECT_EQ(parsed.inputError.Text(), u"The end of the file has been reached.");
}

// A read that stops leaves the tree as far as it got: attributes read before the input
// ended stay, a text cut short is left out, over any piece size.
TEST(BinaryXmlTest, AStoppedReadKeepsWhatCameWhole) {
  struct Case {
    std::string bytes;
    std::string tree;
  } cases[] = {
      {Bytes({1, 1, 0, 1, 'r', 2, 1, 1, 'a', 1, 'x', 2}), R"(r[a="x"]{})"},
      {Bytes({1, 1, 0, 1, 'r', 0, 1, 100}) + std::string(10, 'b'), "r{}"},
      // Within a child: the texts its parent had so far stay, each in its place.
      {Bytes({1, 1, 0, 1, 'r', 0, 3, 1, 't', 1, 1, 'c', 0, 1, 2, 'u'}), R"(r{"t"c{}})"},
      {Bytes({1, 1, 0, 1, 'r', 0, 3, 1, 't', 1, 1, 'c', 0, 1, 1, 'u', 1, 'v', 1}), R"(r{"t"c{"u"}"v"c{}})"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{3}, SIZE_MAX}) {
      Read read = ReadAfterMagic(c.bytes, piece);
      EXPECT_FALSE(read.ok);
      EXPECT_EQ(read.tree, c.tree) << piece;
      XmlTest::Parsed parsed = XmlTest::Parse("BXML" + c.bytes, piece);
      ASSERT_NE(parsed.root, nullptr);
      EXPECT_EQ(parsed.root->texts.size(), parsed.root->children.size() + 1) << piece;
    }
  }
}

// A binary_reader's tree and the tree built from the reports of the same bytes.
struct BothTrees {
  Read fast;
  std::unique_ptr<XmlElement> fastRoot;
  std::unique_ptr<XmlElement> reportedRoot;
};

BothTrees ReadBothWays(const std::string& bytes, size_t piece) {
  BothTrees both;
  binary_reader builder(both.fastRoot);
  XmlTest::StringInput input(bytes, piece);
  both.fast.ok = ReadBinaryXml(builder, input, &both.fast.status);
  binary_reader reported(both.reportedRoot);
  ForwardingConsumer forwarder(reported);
  XmlTest::StringInput again(bytes, piece);
  ReadBinaryXml(forwarder, again);
  return both;
}

// Version 1: r{c[b="v<i>" a="<i>" b="d<i>"]{text} text...} for count children, with
// values that never repeat, so that the reader soon stops looking them up, and texts
// that repeat, are empty or are not ASCII. Now and then a child has only a, empty or
// beyond ASCII.
std::string UniqueValuesDocument(uint32_t count) {
  std::string bytes = Bytes({1, 1, 0, 1, 'r', 0}) + Number(count + 1) + Bytes({0});
  for (uint32_t i = 0; i < count; ++i) {
    const std::string value = std::to_string(i);
    if (i % 4 == 1) {
      const std::string only = i % 8 == 1 ? "" : "\xC3\xA9" + value;
      bytes += Bytes({1, 1, 3}) + Number(static_cast<uint32_t>(only.size())) + only + Bytes({1});
    } else {
      bytes += i == 0 ? Bytes({1, 1, 'c', 3, 2, 1, 'b'}) : Bytes({1, 3, 2});
      bytes += Number(static_cast<uint32_t>(value.size() + 1)) + "v" + value;
      // Some values end at a zero byte before their first character.
      const std::string own = (i % 5 == 3 ? std::string(1, '\0') : "") + value;
      bytes += (i == 0 ? Bytes({3, 1, 'a'}) : Bytes({3})) + Number(static_cast<uint32_t>(own.size())) + own;
      bytes += Bytes({2}) + Number(static_cast<uint32_t>(value.size() + 1)) + "d" + value + Bytes({1});
    }
    const std::string text = i % 3 == 0 ? "level " + std::to_string(i % 7)
                             : i % 3 == 1 ? ""
                                          : "\xC3\xA9" + value;
    bytes += Number(static_cast<uint32_t>(text.size())) + text;
    const std::string after = i % 4 == 0 ? "x" + std::to_string(i % 5) : "";
    bytes += Number(static_cast<uint32_t>(after.size())) + after;
  }
  return bytes;
}

// Once values are no longer looked up, attributes go straight into their element and
// texts into room carved for them: they still come out in order with the first of a
// name kept, a read that stops keeps what came, and the tree can be changed afterwards
// like any other.
TEST(BinaryXmlTest, UnsharedValuesAndCarvedTextsBuildTheReportedTree) {
  constexpr uint32_t kCount = 12000;
  const std::string bytes = UniqueValuesDocument(kCount);
  for (size_t piece : XmlTest::kPieceSizes) {
    BothTrees both = ReadBothWays(bytes, piece);
    ASSERT_TRUE(both.fast.ok) << piece;
    ASSERT_NE(both.reportedRoot, nullptr);
    EXPECT_EQ(Describe(*both.fastRoot), Describe(*both.reportedRoot)) << piece;
    const XmlElement& last = *both.fastRoot->children.back();
    EXPECT_EQ(last.attributes.size(), 2u);
    EXPECT_EQ(GetElementAttribute(last, "a", u""), u"11999");
    EXPECT_EQ(GetElementAttribute(last, "b", u""), u"v11999");
    EXPECT_EQ(last.texts[0], u"\u00E911999");
    const XmlElement& alone = *both.fastRoot->children[kCount - 3];
    EXPECT_EQ(alone.attributes.size(), 1u);
    EXPECT_EQ(GetElementAttribute(alone, "a", u"none"), u"\u00E911997");
  }

  // Cut within the last child's attributes and texts.
  for (size_t cut = 1; cut < 16; ++cut) {
    BothTrees both = ReadBothWays(bytes.substr(0, bytes.size() - cut), 7);
    EXPECT_FALSE(both.fast.ok);
    ASSERT_NE(both.fastRoot, nullptr);
    EXPECT_EQ(Describe(*both.fastRoot), Describe(*both.reportedRoot)) << cut;
  }

  // Every carved piece given back and its room taken again by what replaces it.
  BothTrees both = ReadBothWays(bytes, SIZE_MAX);
  for (XmlElement* root : {both.fastRoot.get(), both.reportedRoot.get()}) {
    for (size_t i = 0; i < root->children.size(); ++i) {
      XmlElement& child = *root->children[i];
      child.attributes.erase("b");
      SetElementAttribute(child, "a", u"changed value " + std::u16string(i % 9, u'z'));
      SetElementAttribute(child, "e", u"");
      child.texts[0] += u" and more";
      root->texts[i + 1] = u"";
    }
  }
  EXPECT_EQ(Describe(*both.fastRoot), Describe(*both.reportedRoot));
}

// Version 1: r{c{text g{} text g{} ...}...} with the texts of each c from texts(i).
std::string ChildTextsDocument(uint32_t count, std::vector<std::string> (*texts)(uint32_t)) {
  std::string bytes = Bytes({1, 1, 0, 1, 'r', 0}) + Number(count + 1) + Bytes({0});
  auto text = [](const std::string& t) { return Number(static_cast<uint32_t>(t.size())) + t; };
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<std::string> own = texts(i);
    bytes += (i == 0 ? Bytes({1, 1, 'c', 0}) : Bytes({1, 0})) + Number(static_cast<uint32_t>(own.size()));
    bytes += text(own[0]);
    for (size_t t = 1; t < own.size(); ++t) {
      bytes += (i == 0 && t == 1 ? Bytes({2, 1, 'g', 0, 1, 0}) : Bytes({2, 0, 1, 0})) + text(own[t]);
    }
    bytes += text("");
  }
  return bytes;
}

// Mostly a, "", b, and now and then one text different, one more or one fewer, all
// empty, long, beyond ASCII or ended by a zero byte.
std::vector<std::string> MostlyLikeTexts(uint32_t i) {
  if (i % 5 == 1) return {"", "", ""};
  if (i % 7 == 3) return {"a", "", "x"};
  if (i % 7 == 5) return {"q", "", "b"};
  if (i % 11 == 4) return {"a", "", "b", ""};
  if (i % 13 == 6) return {"a", ""};
  if (i % 17 == 8) return {"a", std::string(40, 'L'), "b"};
  if (i % 19 == 9) return {"a", "\xC3\xA9", "b"};
  if (i % 23 == 10) return {"a", std::string("\0b", 2), "b"};
  return {"a", "", "b"};
}

// An element whose texts agree with those of the element read last at its depth shares
// them without room of its own, up to the first that differs: the tree is the one the
// reports build, whole, in pieces and wherever the read stops, and changes to one
// element's texts reach no other.
TEST(BinaryXmlTest, ElementsWithTheTextsOfALikeOneShareThem) {
  const std::string bytes = ChildTextsDocument(60, MostlyLikeTexts);
  for (size_t piece : XmlTest::kPieceSizes) {
    BothTrees both = ReadBothWays(bytes, piece);
    ASSERT_TRUE(both.fast.ok) << piece;
    EXPECT_EQ(Describe(*both.fastRoot), Describe(*both.reportedRoot)) << piece;
  }
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    BothTrees both = ReadBothWays(bytes.substr(0, cut), SIZE_MAX);
    EXPECT_FALSE(both.fast.ok) << cut;
    ASSERT_EQ(both.fastRoot == nullptr, both.reportedRoot == nullptr) << cut;
    if (both.fastRoot) {
      EXPECT_EQ(Describe(*both.fastRoot), Describe(*both.reportedRoot)) << cut;
    }
  }

  BothTrees both = ReadBothWays(bytes, SIZE_MAX);
  const XmlElement& first = *both.fastRoot->children[0];
  const XmlElement& like = *both.fastRoot->children[2];
  EXPECT_EQ(std::as_const(first.texts).data(), std::as_const(like.texts).data());
  for (XmlElement* root : {both.fastRoot.get(), both.reportedRoot.get()}) {
    for (size_t i = 0; i < root->children.size(); i += 2) {
      XmlElement& child = *root->children[i];
      child.texts[1] += u"changed";
      child.texts.back() = u"";
    }
  }
  EXPECT_EQ(Describe(*both.fastRoot), Describe(*both.reportedRoot));
  EXPECT_EQ(both.fastRoot->children[1]->texts[0], u"");
  EXPECT_EQ(both.fastRoot->children[3]->texts[2], u"x");
}

// One reader reads one document after another, each into a tree of its own, also after
// a read that failed or a tree that is gone, and outlives the trees.
TEST(BinaryXmlTest, AReaderReadsDocumentsOneAfterAnother) {
  std::unique_ptr<XmlElement> root;
  binary_reader builder(root);
  const std::string documents[] = {
      Bytes({1, 1, 0, 1, 'r', 1, 1, 1, 'a', 1, 'x', 1, 1, 'y'}),
      Bytes({1, 1, 0, 1, 's', 0, 3}),
      Bytes({2, 1, 1, 1, 't', 0, 2, 'z', 0}),
      ChildTextsDocument(3, MostlyLikeTexts),
      ChildTextsDocument(5, MostlyLikeTexts),
  };
  XmlTest::StringInput gone(documents[4], SIZE_MAX);
  EXPECT_TRUE(ReadBinaryXml(builder, gone));
  root.reset();
  std::vector<std::unique_ptr<XmlElement>> trees;
  for (const std::string& bytes : documents) {
    XmlTest::StringInput input(bytes, 3);
    const bool ok = ReadBinaryXml(builder, input);
    EXPECT_EQ(ok, bytes != documents[1]) << trees.size();
    trees.push_back(std::move(root));
  }
  EXPECT_EQ(Describe(*trees[0]), R"(r[a="x"]{"y"})");
  EXPECT_EQ(Describe(*trees[1]), "s{}");
  EXPECT_EQ(Describe(*trees[2]), R"(t{"z"})");
  EXPECT_EQ(Describe(*trees[3]), Describe(*ReadBothWays(documents[3], SIZE_MAX).reportedRoot));
  EXPECT_EQ(Describe(*trees[4]), Describe(*ReadBothWays(documents[4], SIZE_MAX).reportedRoot));
}

TEST(BinaryXmlTest, AVersionTwoDocumentWithoutRootHoldsNothingToUse) {
  EXPECT_TRUE(ReadAfterMagic(Bytes({2, 1, 0})).ok);
  XmlTest::Parsed parsed = XmlTest::Parse("BXML" + Bytes({2, 1, 0}));
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.status, XmlReadStatus::kBadBinary);
  EXPECT_EQ(parsed.root, nullptr);
}

// A chain of depth elements e, each holding the next.
std::string NestedVersionOne(size_t depth) {
  std::string bytes = Bytes({1, 1, 0, 1, 'e'});
  for (size_t i = 0; i < depth; ++i) {
    if (i > 0) bytes += Bytes({0});
    bytes += Bytes({0, i + 1 < depth ? 2 : 1, 0});
  }
  for (size_t i = 1; i < depth; ++i) bytes += Bytes({0});
  return bytes;
}

std::string NestedVersionTwo(size_t depth) {
  std::string bytes = Bytes({2, 1, 1, 1, 'e', 0, 0});
  for (size_t i = 1; i < depth; ++i) bytes += Bytes({1, 0, 0});
  bytes += Bytes({0});
  for (size_t i = 1; i < depth; ++i) bytes += Bytes({0, 0});
  return bytes;
}

TEST(BinaryXmlTest, NestingBeyondTheLimitIsRefused) {
  for (auto nested : {NestedVersionOne, NestedVersionTwo}) {
    Read atLimit = ReadAfterMagic(nested(kMaxXmlDepth));
    EXPECT_TRUE(atLimit.ok);
    EXPECT_EQ(std::count(atLimit.tree.begin(), atLimit.tree.end(), 'e'), kMaxXmlDepth);
    for (size_t depth : {kMaxXmlDepth + 1, size_t{100000}}) {
      Read read = ReadAfterMagic(nested(depth));
      EXPECT_FALSE(read.ok);
      EXPECT_EQ(read.status, XmlReadStatus::kTooDeep);
    }
  }
}

// A version 2 document larger than the limit: a root whose content alternates raw
// data items of just under one MiB (which no tree keeps) and empty children. One item
// ends a few KiB before the limit, so the reader's look-ahead passes it there.
class HugeVersionTwo : public i_file {
 public:
  using i_file::Read;
  void Read(void* buffer, uint64_t length, uint64_t& count) override {
    static const std::string kHead = Bytes({2, 1, 1, 1, 'r', 0});
    // v = 2 * (2^20 - 24) + 1 as a number, then that many data bytes, then r{}.
    static const std::string kItem = Bytes({0xD1, 0xFF, 0x7F});
    static const std::string kChild = Bytes({1, 0, 1, 0});
    constexpr uint64_t kUnit = 3 + (uint64_t{1} << 20) - 24 + 4;
    const uint64_t end = kMaxXmlDocumentBytes + (uint64_t{8} << 20);
    auto* out = static_cast<char*>(buffer);
    count = 0;
    for (; count < length && served_ < end; ++count, ++served_) {
      char byte = 0;
      if (served_ < kHead.size()) {
        byte = kHead[served_];
      } else {
        const uint64_t at = (served_ - kHead.size()) % kUnit;
        if (at < kItem.size()) byte = kItem[at];
        else if (at >= kUnit - kChild.size()) byte = kChild[at - (kUnit - kChild.size())];
      }
      out[count] = byte;
    }
  }
  uint64_t served_ = 0;
};

TEST(BinaryXmlTest, InputBeyondTheSizeLimitIsRefused) {
  HugeVersionTwo input;
  std::unique_ptr<XmlElement> root;
  binary_reader builder(root);
  XmlReadStatus status = XmlReadStatus::kOk;
  EXPECT_FALSE(ReadBinaryXml(builder, input, &status));
  EXPECT_EQ(status, XmlReadStatus::kTooLarge);
  EXPECT_LE(input.served_, kMaxXmlDocumentBytes + (size_t{1} << 20));
}

TEST(BinaryXmlTest, TreesSurviveTheBinaryForm) {
  for (uint32_t seed = 0; seed < 200; ++seed) {
    auto tree = XmlTest::RandomTree(seed);
    auto expected = CloneElement(*tree);
    XmlTest::CutAtZero(*expected);
    XmlTest::Parsed parsed = XmlTest::Parse(XmlTest::Save(tree.get(), 8));
    ASSERT_TRUE(parsed.ok) << seed;
    EXPECT_TRUE(ElementsEqual(*expected, *parsed.root)) << seed;
  }
  // Counts beyond the room the reader makes from them up front.
  auto wide = std::make_unique<XmlElement>("w");
  for (int n = 0; n < 255; ++n) SetElementAttribute(*wide, "a" + std::to_string(n), u"v");
  for (int n = 0; n < 200; ++n) {
    XmlElement* child = AppendChildElement(*wide, std::make_unique<XmlElement>("c"));
    child->texts[0] = u"t";
    wide->texts.back() = u"between";
  }
  XmlTest::Parsed parsed = XmlTest::Parse(XmlTest::Save(wide.get(), 8));
  ASSERT_TRUE(parsed.ok);
  EXPECT_TRUE(ElementsEqual(*wide, *parsed.root));
}

}  // namespace
}  // namespace Common
