// The text reader: trees read from a table of documents (white space, references,
// CDATA, skipped markup, preserved space), malformed documents with the position of
// the failure, limits on depth and size, read errors and the hand-over to binary XML.
#include "core/xml/xml_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/xml/xml_names.h"
#include "core/xml/xml_test_files.h"

namespace Common {
namespace {

using XmlTest::Describe;
using XmlTest::Parse;

struct ValidCase {
  std::string document;
  std::string tree;
};

const ValidCase kValid[] = {
    {"<r/>", "r{}"},
    {"<r>  x   y  </r>", "r{\"x y\"}"},
    {"<r xml:space=\"preserve\">  x   y  </r>", "r[xml:space=\"preserve\"]{\"  x   y  \"}"},
    {"<r>x <b/> y</r>", "r{\"x \"b{}\" y\"}"},
    {"<r>&#32;x&#32;</r>", "r{\" x \"}"},
    {"<r>a&#32;&#32;b</r>", "r{\"a  b\"}"},
    {"<r a=\"  1   2 \"/>", "r[a=\"1 2\"]{}"},
    {"<r a=\"&#32;1&#9;\"/>", "r[a=\" 1\\u0009\"]{}"},
    {"<r a='x\"y' b=\"x'y\"/>", "r[a=\"x\\u0022y\",b=\"x'y\"]{}"},
    {"<r a = 'v'b='w' ></r >", "r[a=\"v\",b=\"w\"]{}"},
    {"<r><![CDATA[p\r\nq]]></r>", "r{\"p\\u000Aq\"}"},
    {"<r><![CDATA[ <&]]] ]]></r>", "r{\" <&]]] \"}"},
    {"<r>a<![CDATA[ b ]]>c</r>", "r{\"a b c\"}"},
    {"<r>a <![CDATA[b]]></r>", "r{\"a b\"}"},
    {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<r/>", "r{}"},
    {"<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><r/>", "r{}"},
    {"<r/>\r\n<!-- left open", "r{}"},
    {"<r/><?pi left open", "r{}"},
    {"<r>x<?pi stuff?>y<!--c--d-->z</r>", "r{\"xyz\"}"},
    {"<r>x <!--c--> y</r>", "r{\"x y\"}"},
    {"<r>&lt;&gt;&amp;&quot;&apos;</r>", "r{\"<>&\\u0022'\"}"},
    {"<r>&#x1F600;&#xe9;&#xE9;&#233;&#0;</r>", "r{\"\\uD83D\\uDE00\\u00E9\\u00E9\\u00E9\\u0000\"}"},
    {"<r a=\"\xC3\xA9\">\xE4\xB8\xAD\xF0\x9F\x98\x80\x7F</r>", "r[a=\"\\u00E9\"]{\"\\u4E2D\\uD83D\\uDE00\\u007F\"}"},
    {"<r>\n  <a>1</a>\n  <b>2</b>\n</r>", "r{a{\"1\"}\" \"b{\"2\"}}"},
    {"<r> <a/> </r>", "r{a{}}"},
    {"<a:b xmlns:a=\"u\" _.-9=\"\"/>", "a:b[_.-9=\"\",xmlns:a=\"u\"]{}"},
    {"<r>]]></r>", "r{\"]]>\"}"},
    // The token after a preserving element is still read preserving white space.
    {"<r><a xml:space=\"preserve\"/>  x  </r>", "r{a[xml:space=\"preserve\"]{}\"  x\"}"},
    {"<r xml:space=\"preserve\"> <a> </a> </r>\r\n", "r[xml:space=\"preserve\"]{\" \"a{\" \"}\" \"}"},
    {"<r xml:space=\"default\">  x  </r>", "r[xml:space=\"default\"]{\"x\"}"},
    // Tags repeated byte for byte share what the first one read, its setting included.
    {"<r><a xml:space=\"preserve\"> x </a><a xml:space=\"preserve\"> y </a></r>",
     "r{a[xml:space=\"preserve\"]{\" x \"}a[xml:space=\"preserve\"]{\" y \"}}"},
    {"<r><b xml:space=\"preserve\"/>  x  <b xml:space=\"preserve\"/>  y  </r>",
     "r{b[xml:space=\"preserve\"]{}\"  x \"b[xml:space=\"preserve\"]{}\"  y\"}"},
    {"<r><a v=\"x y\" w=''/><a v=\"x y\" w=''/><a v=\"x  y\"/><a v=\"x&amp;y\"/><a v=\" x\"/></r>",
     "r{a[v=\"x y\",w=\"\"]{}a[v=\"x y\",w=\"\"]{}a[v=\"x y\"]{}a[v=\"x&y\"]{}a[v=\"x\"]{}}"},
    // Names are taken from a like sibling or parent only where they match.
    {"<r><a x='1' y='2'><a y='3' x='4'><b/></a></a><a z='5'/><ab x='6' w='7'/><b x='8'>t<b/></b></r>",
     "r{a[x=\"1\",y=\"2\"]{a[x=\"4\",y=\"3\"]{b{}}}a[z=\"5\"]{}ab[w=\"7\",x=\"6\"]{}b[x=\"8\"]{\"t\"b{}}}"},
    {"<r><a v=\"0123456789012345678901234567890123456789\"/><a v=\"0123456789012345678901234567890123456789\"/></r>",
     "r{a[v=\"0123456789012345678901234567890123456789\"]{}a[v=\"0123456789012345678901234567890123456789\"]{}}"},
};

TEST(XmlReaderTest, ReadsTheTreeOfEachDocument) {
  for (const ValidCase& c : kValid) {
    for (size_t piece : XmlTest::kPieceSizes) {
      XmlTest::Parsed parsed = Parse(c.document, piece);
      ASSERT_TRUE(parsed.ok) << c.document << " piece " << piece << " line " << parsed.line
                             << " column " << parsed.column;
      EXPECT_EQ(Describe(*parsed.root), c.tree) << c.document;
      EXPECT_EQ(parsed.status, XmlReadStatus::kOk);
    }
  }
}

struct MalformedCase {
  std::string document;
  uint64_t line, column;  // as reported: column counted from 1
};

const MalformedCase kMalformed[] = {
    {"", 1, 1},
    {"   ", 1, 4},
    {"text<r/>", 1, 1},
    {"<r>", 1, 4},
    {"<r>x", 1, 5},
    {"<r></R>", 1, 4},
    {"<r><a></b></r>", 1, 7},
    {"<r>&#xZZ;</r>", 1, 4},
    {"<r>&#X41;</r>", 1, 4},
    {"<r>&#;</r>", 1, 4},
    {"<r>&#1114112;</r>", 1, 4},
    {"<r>&#x110000;</r>", 1, 4},
    {"<r>&#99999999999999999999999;</r>", 1, 4},
    {"<r>&foo;</r>", 1, 4},
    {"<r>&amp</r>", 1, 4},
    {"<r>\xC3</r>", 1, 4},
    {"<r>ab\xE2\x82</r>", 1, 6},
    {"<r>\xC0\x80</r>", 1, 4},
    {"<r>\xED\xA0\x80</r>", 1, 4},
    {"<r>\xEF\xBF\xBE</r>", 1, 4},
    {"<r>\xF4\x90\x80\x80</r>", 1, 4},
    {"<r a=\"\xFF\"/>", 1, 7},
    {"<r>a < b</r>", 1, 6},
    {"<r>a <</r>", 1, 6},
    {"<r/>x", 1, 5},
    {"<r/><r/>", 1, 5},
    {"<r/><", 1, 5},
    {"<r a='1' a='2'/>", 1, 10},
    {"<r a=1/>", 1, 5},
    {"<r a/>", 1, 5},
    {"<r a='<'/>", 1, 7},
    {"<r a='x", 1, 8},
    {"<1r/>", 1, 1},
    {"<\xC3\xA9/>", 1, 1},
    {"<r\xC3\xA9/>", 1, 3},
    {"</r>", 1, 1},
    {"<r/ >", 1, 3},
    {"<!DOCTYPE r [<!ENTITY a 'x'>]><r>&a;</r>", 1, 13},
    {"<r>\x01</r>", 1, 4},
    {std::string("<r>a\0b</r>", 10), 1, 5},
    {"<r><!-x--></r>", 1, 4},
    {"<r><!-- \x02 --></r>", 1, 9},
    {"<r>\n\n     &q;</r>", 3, 6},
    {"<r>\n\t \t&q;</r>", 2, 17},
};

TEST(XmlReaderTest, MalformedDocumentsFailWherePositionShowsTheFault) {
  for (const MalformedCase& c : kMalformed) {
    for (size_t piece : XmlTest::kPieceSizes) {
      XmlTest::Parsed parsed = Parse(c.document, piece);
      EXPECT_FALSE(parsed.ok) << c.document;
      EXPECT_EQ(parsed.status, XmlReadStatus::kMalformed) << c.document;
      EXPECT_EQ(parsed.line, c.line) << c.document;
      EXPECT_EQ(parsed.column, c.column) << c.document;
      EXPECT_FALSE(parsed.inputError.Failed()) << c.document;
    }
  }
}

// Names are compared a few bytes at a time: a name of any length that differs in any
// one byte is another name, as an end tag and as an attribute.
TEST(XmlReaderTest, NamesDifferingInAnyOneByteAreOtherNames) {
  for (size_t size = 1; size <= 17; ++size) {
    std::string name;
    for (size_t i = 0; i < size; ++i) name += static_cast<char>('a' + i);
    EXPECT_TRUE(Parse("<" + name + "></" + name + ">").ok) << name;
    EXPECT_FALSE(Parse("<r " + name + "='1' " + name + "='2'/>").ok) << name;
    for (size_t at = 0; at < size; ++at) {
      std::string other = name;
      other[at] = 'Z';
      EXPECT_FALSE(Parse("<" + name + "></" + other + ">").ok) << name << " " << other;
      EXPECT_TRUE(Parse("<r " + name + "='1' " + other + "='2'/>").ok) << name << " " << other;
    }
  }
}

// Every element of the tree has one text more than children, and is its children's parent.
bool WellFormedTree(const XmlElement& root) {
  std::vector<const XmlElement*> pending{&root};
  while (!pending.empty()) {
    const XmlElement* element = pending.back();
    pending.pop_back();
    if (element->texts.size() != element->children.size() + 1) return false;
    for (const auto& child : element->children) {
      if (child->parent != element) return false;
      pending.push_back(child.get());
    }
  }
  return true;
}

TEST(XmlReaderTest, ADocumentThatStopsKeepsEverythingReadBeforeInItsPartialTree) {
  static constexpr struct {
    const char* document;
    const char* tree;
  } kCases[] = {
      {"<r>a<k>b<v/>c</k>d<x>e</y></r>", "r{\"a\"k{\"b\"v{}\"c\"}\"d\"x{\"e\"}}"},
      {"<r><k n='1'><v/>x<v t='2'/><w a='1' a='2'/></k></r>", "r{k[n=\"1\"]{v{}\"x\"v[t=\"2\"]{}w[a=\"1\"]{}}}"},
      {"<r>a<k>b", "r{\"a\"k{\"b\"}}"},
  };
  for (const auto& c : kCases) {
    XmlTest::Parsed parsed = Parse(c.document);
    EXPECT_FALSE(parsed.ok) << c.document;
    ASSERT_NE(parsed.root, nullptr) << c.document;
    EXPECT_TRUE(WellFormedTree(*parsed.root)) << c.document;
    EXPECT_EQ(Describe(*parsed.root), c.tree) << c.document;
  }
}

std::u16string Widened(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(XmlReaderTest, RunsOfAnyLengthEndAtEachKindOfStop) {
  // x, k plain bytes, a stop, k plain bytes, y: in content and in an attribute value,
  // so that every stop falls at every place of a block the scanner reads at once.
  struct Stop {
    std::string bytes;
    std::u16string text;
    bool inValue;
  } stops[] = {
      {"&amp;", u"&", true},      {" ", u" ", true},         {"  ", u" ", true},
      {"\t\r\n", u" ", true},     {"\xC3\xA9", u"\u00E9", true}, {"<!--c-->", u"", false},
      {"<![CDATA[<]]>", u"<", false}, {" &amp;", u" &", true}, {" <!--c-->", u" ", false},
      {" \xC3\xA9 ", u" \u00E9 ", true},
  };
  for (size_t k = 0; k < 40; ++k) {
    const std::string run(k, 'a');
    for (const Stop& stop : stops) {
      const std::string inner = "x" + run + stop.bytes + run + "y";
      const std::u16string expected = u"x" + Widened(run) + stop.text + Widened(run) + u"y";
      for (size_t piece : {SIZE_MAX, size_t{7}}) {
        XmlTest::Parsed content = Parse("<r>" + inner + "</r>", piece);
        ASSERT_TRUE(content.ok) << inner;
        EXPECT_EQ(std::u16string(content.root->texts[0]), expected) << inner;
        if (!stop.inValue) continue;
        XmlTest::Parsed value = Parse("<r a='" + inner + "'/>", piece);
        ASSERT_TRUE(value.ok) << inner;
        EXPECT_EQ(GetElementAttribute(*value.root, "a", u""), expected) << inner;
      }
    }
    for (const char* bad : {"\x01", "\xFF", "\xC3("}) {
      XmlTest::Parsed parsed = Parse("<r>x" + run + bad + "</r>");
      EXPECT_FALSE(parsed.ok);
      EXPECT_EQ(parsed.column, 5 + k) << k << " " << bad;
    }
  }
}

TEST(XmlReaderTest, PositionsCountEveryLineOfALongDocument) {
  // Line feeds are counted in blocks before bytes leave the buffer; the counts must
  // hold across blocks, buffer refills and any number of lines.
  for (size_t lines : {size_t{4079}, size_t{4080}, size_t{4081}, size_t{70'000}}) {
    std::string document = "<r>";
    for (size_t i = 0; i < lines; ++i) document += i % 3 == 0 ? "\n" : "ab\n";
    for (size_t piece : {SIZE_MAX, size_t{7}}) {
      XmlTest::Parsed parsed = Parse(document + "\t&q;</r>", piece);
      EXPECT_FALSE(parsed.ok);
      EXPECT_EQ(parsed.line, lines + 1) << lines;
      EXPECT_EQ(parsed.column, 9u) << lines;
    }
  }
}

// A start tag with count attributes a<n>="<n>", in descending order of n, with extra
// appended after them.
std::string ManyAttributes(size_t count, std::string extra = "") {
  std::string document = "<r";
  for (size_t n = count; n-- > 0;) document += " a" + std::to_string(n) + "='" + std::to_string(n) + "'";
  return document + extra + "/>";
}

TEST(XmlReaderTest, LongTextsOfManyPiecesAreReadWhole) {
  // Texts and values far larger than a block of the document's memory, grown word by
  // word, and long single runs, in several elements one after another.
  std::string words;
  std::u16string expected;
  for (int i = 0; i < 20'000; ++i) {
    words += i % 7 == 0 ? "\xC3\xA9l\xC3\xA8ve " : "settings ";
    expected += i % 7 == 0 ? u"\u00E9l\u00E8ve " : u"settings ";
  }
  words.pop_back();
  expected.pop_back();
  const std::string run(100'000, 'x');
  XmlTest::Parsed parsed =
      Parse("<r><t a='" + words + "'>" + words + "</t><t>" + run + "</t><t>" + words + "</t></r>");
  ASSERT_TRUE(parsed.ok);
  ASSERT_EQ(parsed.root->children.size(), 3u);
  EXPECT_TRUE(std::u16string_view(parsed.root->children[0]->texts[0]) == expected);
  EXPECT_TRUE(std::u16string_view(parsed.root->children[0]->attributes.begin()->second) == expected);
  EXPECT_TRUE(std::u16string_view(parsed.root->children[1]->texts[0]) == std::u16string(run.begin(), run.end()));
  EXPECT_TRUE(std::u16string_view(parsed.root->children[2]->texts[0]) == expected);
}

TEST(XmlReaderTest, BlanksBetweenElementsStayApartWhenOneChangesOrMoves) {
  // The line breaks between laid-out elements read as texts of one blank, which share
  // their memory until one of them changes.
  const std::string document = "<r>\r\n\t<k>\r\n\t\t<a/>\r\n\t\t<b/>\r\n\t</k>\r\n\t<c/>\r\n</r>";
  XmlTest::Parsed from = Parse(document);
  XmlTest::Parsed to = Parse(document);
  ASSERT_TRUE(from.ok && to.ok);
  XmlElement& k = *from.root->children[0];
  ASSERT_EQ(Describe(*from.root), "r{k{a{}\" \"b{}}\" \"c{}}");
  k.texts[1] += u"x";
  EXPECT_TRUE(k.texts[1] == u" x");
  EXPECT_TRUE(from.root->texts[1] == u" ");

  // A moved element keeps its texts after the tree it came from is gone.
  std::unique_ptr<XmlElement> moved = RemoveChildElement(*from.root, &k);
  InsertChildElement(*to.root, 0, std::move(moved));
  from.root.reset();
  EXPECT_EQ(Describe(*to.root), "r{k{a{}\" x\"b{}}k{a{}\" \"b{}}\" \"c{}}");
}

TEST(XmlReaderTest, ManyAttributesAreOrderedAndDuplicatesFoundWhereTheyStand) {
  for (size_t count : {size_t{3}, size_t{40}}) {
    XmlTest::Parsed parsed = Parse(ManyAttributes(count));
    ASSERT_TRUE(parsed.ok) << count;
    const auto& attributes = parsed.root->attributes;
    ASSERT_EQ(attributes.size(), count);
    EXPECT_TRUE(std::is_sorted(attributes.begin(), attributes.end()));
    EXPECT_EQ(GetElementAttribute(*parsed.root, "a1", u""), u"1");

    // A repeated name fails at that name, both among few and among many, and the
    // partial tree keeps its attributes in order.
    const std::string document = ManyAttributes(count, " a1='x' b=''");
    XmlTest::Parsed repeated = Parse(document);
    EXPECT_FALSE(repeated.ok);
    EXPECT_EQ(repeated.status, XmlReadStatus::kMalformed);
    EXPECT_EQ(repeated.column, document.find(" a1='x'") + 2);
    ASSERT_NE(repeated.root, nullptr);
    EXPECT_TRUE(std::is_sorted(repeated.root->attributes.begin(), repeated.root->attributes.end()));
  }
}

TEST(XmlReaderTest, RepeatedAttributesAndEmptyTextsAreSharedUntilChanged) {
  XmlTest::Parsed parsed = Parse("<r><v n='a' t='T'/><v t='T' n='a'>x</v><k><v/></k><k>\n<v/>\n</k></r>");
  ASSERT_TRUE(parsed.ok);
  const XmlElement& root = *parsed.root;
  const XmlElement& first = *root.children[0];
  const XmlElement& second = *root.children[1];
  EXPECT_EQ(first.attributes.begin(), second.attributes.begin());
  EXPECT_EQ(std::as_const(root.children[2]->texts).data(), std::as_const(root.children[3]->texts).data());

  // A change to one element leaves the others as they were read.
  SetElementAttribute(*root.children[0], "t", u"U");
  NewChildElement(*root.children[2], "w");
  root.children[3]->children[0]->texts[0] = u"y";
  EXPECT_EQ(Describe(root), "r{v[n=\"a\",t=\"U\"]{}v[n=\"a\",t=\"T\"]{\"x\"}k{v{}w{}}k{v{\"y\"}}}");
  EXPECT_EQ(Describe(*root.children[2]->children[0]), "v{}");
}

// An element without attributes must not hold a header of its own for them: such a
// header is never freed or reused.
TEST(XmlReaderTest, ElementsWithoutAttributesTakeNoRoomForThem) {
  // An empty attribute set is the arena's empty header, as an empty child array is, in
  // a tree read from text or from binary.
  const std::string documents[] = {"<r><a>x</a><a/><b c='1'/><a ></a><a\n/><b c='1'>y</b></r>",
                                   "<r a='1'><a><a/></a><a>z<a/></a></r>"};
  for (const std::string& document : documents) {
    XmlTest::Parsed read[2] = {Parse(document), {}};
    ASSERT_TRUE(read[0].ok) << document;
    read[1] = Parse(XmlTest::Save(read[0].root.get(), kXmlSaveBinary));
    for (const XmlTest::Parsed& parsed : read) {
      ASSERT_TRUE(parsed.ok) << document;
      const void* emptyHeader = nullptr;
      std::vector<const XmlElement*> pending{parsed.root.get()};
      std::vector<const XmlElement*> withoutAttributes;
      while (!pending.empty()) {
        const XmlElement* element = pending.back();
        pending.pop_back();
        if (element->children.empty()) emptyHeader = std::as_const(element->children).data();
        if (element->attributes.empty()) withoutAttributes.push_back(element);
        for (const auto& child : element->children) pending.push_back(child.get());
      }
      ASSERT_NE(emptyHeader, nullptr);
      for (const XmlElement* element : withoutAttributes) {
        EXPECT_EQ(static_cast<const void*>(element->attributes.begin()), emptyHeader) << document;
      }
    }
  }
}

TEST(XmlReaderTest, RepeatedShortTextsAreSharedUntilChanged) {
  // Shared: whole ASCII texts of a few bytes. Read apart: texts of several pieces, of
  // other letters, longer ones and the blanks of layout.
  const std::string longText(XmlNames::kLongestSharedValue + 1, 'x');
  const struct {
    std::string text;
    bool shared;
  } kCases[] = {{"level 7", true},      {"a", true},           {"a &amp; b", false},
                {"caf\xC3\xA9", false}, {longText, false},    {"a<!--c-->b", false}};
  for (const auto& c : kCases) {
    XmlTest::Parsed parsed = Parse("<r><a>" + c.text + "</a><b>" + c.text + "</b></r>");
    ASSERT_TRUE(parsed.ok) << c.text;
    XmlElement& root = *parsed.root;
    const XmlText& first = std::as_const(root.children[0]->texts)[0];
    const XmlText& second = std::as_const(root.children[1]->texts)[0];
    EXPECT_EQ(first, second) << c.text;
    EXPECT_EQ(first.c_str() == second.c_str(), c.shared) << c.text;
    // A change to one text leaves the other as it was read.
    const XmlText before = second;
    root.children[0]->texts[0] += u"!";
    EXPECT_EQ(std::as_const(root.children[1]->texts)[0], before) << c.text;
    EXPECT_EQ(std::as_const(root.children[0]->texts)[0], std::u16string(before.view()) + u"!") << c.text;
  }
}

TEST(XmlReaderTest, RepeatedTextArraysAreSharedUntilChanged) {
  // Elements whose texts are all shared ones (short texts, blanks, empty ones) share
  // their text arrays too; one with a text of its own keeps its own array.
  const std::string longText(XmlNames::kLongestSharedValue + 1, 'x');
  const struct {
    std::string content;
    bool shared;
  } kCases[] = {{"level 7", true}, {"a<v/>b", true}, {"a<v/>", true}, {"<v/>a<v/>\n", true},
                {longText, false}, {"a<v/>" + longText, false}};
  for (const auto& c : kCases) {
    XmlTest::Parsed parsed = Parse("<r><k>" + c.content + "</k><k>" + c.content + "</k></r>");
    ASSERT_TRUE(parsed.ok) << c.content;
    XmlElement& root = *parsed.root;
    XmlElement& first = *root.children[0];
    XmlElement& second = *root.children[1];
    EXPECT_EQ(std::as_const(first.texts).data() == std::as_const(second.texts).data(), c.shared) << c.content;
    ASSERT_EQ(first.texts.size(), first.children.size() + 1) << c.content;
    // A change to one element leaves the other as it was read.
    const std::string before = Describe(second);
    first.texts[0] = u"y";
    NewChildElement(first, "w");
    EXPECT_EQ(Describe(second), before) << c.content;
    EXPECT_EQ(std::as_const(first.texts)[0], u"y") << c.content;
    EXPECT_EQ(first.texts.size(), first.children.size() + 1) << c.content;
  }
}

TEST(XmlReaderTest, ValuesCarvedWithTheirAttributesChangeAndGoAlone) {
  // Values too long to be shared take their room in one piece with their attribute
  // array; each part is later replaced, grown or dropped on its own, and the room it
  // leaves is handed to other strings without touching the others.
  const std::string a(XmlNames::kLongestSharedValue + 8, 'a');
  const std::string b(XmlNames::kLongestSharedValue + 9, 'b');
  XmlTest::Parsed parsed = Parse("<r><v a='" + a + "' b='" + b + "' c='1'/></r>");
  ASSERT_TRUE(parsed.ok);
  XmlElement& root = *parsed.root;
  XmlElement& v = *root.children[0];
  SetElementAttribute(v, "a", u"short");
  v.attributes.erase("c");
  std::u16string grown(b.begin(), b.end());
  v.attributes.find("b")->second += u"!";
  grown += u"!";
  // New values of the sizes just given back.
  for (int i = 0; i < 4; ++i) {
    XmlElement* w = NewChildElement(v, "w");
    SetElementAttribute(*w, "x", std::u16string(a.size(), u'z'));
    SetElementAttribute(*w, "y", std::u16string(b.size(), u'z'));
  }
  EXPECT_EQ(GetElementAttribute(v, "a", u""), u"short");
  EXPECT_EQ(GetElementAttribute(v, "b", u""), grown);
  EXPECT_EQ(v.attributes.size(), 2u);
  EXPECT_EQ(GetElementAttribute(*v.children[3], "y", u""), std::u16string(b.size(), u'z'));
}

// A document long enough that every look-up for shared parts (tags, values, texts, text
// arrays) gives up half-way: the tree read whole, in pieces, and back from its binary
// form is the same, and a change to any element reaches no other.
TEST(XmlReaderTest, DocumentsPastTheSharingLimitsReadAndChangeAlike) {
  constexpr int kRepeated = 3000;
  constexpr int kUnique = 12000;
  std::string document = "<r>";
  for (int i = 0; i < kRepeated; ++i) {
    document += "<k a='same' b='v" + std::to_string(i % 3) + "'>level " + std::to_string(i % 5) + "<e/></k>";
  }
  for (int i = 0; i < kUnique; ++i) {
    const std::string n = std::to_string(i);
    document += "<k a='" + n + "' b='w" + n + "' c='x'>t" + n + "<e x='" + n + "'/>" + n + "</k>\n";
  }
  document += "</r>";
  XmlTest::Parsed whole = Parse(document);
  ASSERT_TRUE(whole.ok);
  const std::string expected = Describe(*whole.root);
  EXPECT_EQ(Describe(*Parse(document, 7).root), expected);
  XmlTest::Parsed binary = Parse(XmlTest::Save(whole.root.get(), kXmlSaveBinary));
  ASSERT_TRUE(binary.ok);
  EXPECT_EQ(Describe(*binary.root), expected);

  // Every other element changed, in the read tree and in a copy of it.
  auto change = [](XmlElement& root) {
    for (size_t i = 0; i < root.children.size(); i += 2) {
      XmlElement& k = *root.children[i];
      k.texts[0] += u"+";
      SetElementAttribute(k, "b", u"changed");
      k.children[0]->texts[0] = u"inner";
    }
  };
  for (XmlElement* root : {whole.root.get(), binary.root.get()}) {
    std::unique_ptr<XmlElement> copy = CloneElement(*root);
    change(*root);
    change(*copy);
    EXPECT_EQ(Describe(*root), Describe(*copy));
    for (size_t i = 1; i < root->children.size(); i += 2) {
      const XmlElement& k = *root->children[i];
      EXPECT_EQ(std::as_const(k.texts)[0].find(u'+'), std::u16string::npos) << i;
      EXPECT_NE(GetElementAttribute(k, "b", u""), u"changed") << i;
    }
  }
}

TEST(XmlReaderTest, ReadChildrenAndTextsGrowAndShrinkLikeBuiltOnes) {
  // Few children carve their arrays together, many apart; either way each array is
  // later grown, shrunk and freed on its own.
  for (size_t count : {1, 3, 200}) {
    std::string document = "<r>";
    for (size_t i = 0; i < count; ++i) document += "<c" + std::to_string(i) + "/>t" + std::to_string(i);
    XmlTest::Parsed parsed = Parse(document + "</r>");
    ASSERT_TRUE(parsed.ok) << count;
    XmlElement& root = *parsed.root;
    std::unique_ptr<XmlElement> first = RemoveChildElement(root, root.children[0].get());
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 3; ++i) NewChildElement(root, "n");
    InsertChildElement(root, 0, std::move(first));
    ASSERT_EQ(root.children.size(), count + 3) << count;
    ASSERT_EQ(root.texts.size(), count + 4) << count;
    EXPECT_EQ(root.children[0]->name, "c0");
    const std::string last = std::to_string(count - 1);
    EXPECT_EQ(root.children[count - 1]->name, "c" + last);
    EXPECT_EQ(root.children[count]->name, "n");
    EXPECT_EQ(std::as_const(root.texts)[count], u"t" + std::u16string(last.begin(), last.end()));
  }
}

TEST(XmlReaderTest, AnyOldTreeIsDestroyedFirst) {
  auto root = std::make_unique<XmlElement>("old");
  XmlTest::StringInput input("");
  uint64_t line = 0, column = 0;
  EXPECT_FALSE(ParseXmlDocument(root, input, line, column));
  EXPECT_EQ(root, nullptr);
}

std::string Nested(size_t depth) {
  std::string document;
  for (size_t i = 0; i < depth; ++i) document += "<a>";
  for (size_t i = 0; i < depth; ++i) document += "</a>";
  return document;
}

TEST(XmlReaderTest, NestingBeyondTheLimitIsRefused) {
  XmlTest::Parsed atLimit = Parse(Nested(kMaxXmlDepth));
  ASSERT_TRUE(atLimit.ok);
  EXPECT_EQ(ElementDepth(*atLimit.root), kMaxXmlDepth);
  for (size_t depth : {kMaxXmlDepth + 1, size_t{200000}}) {
    XmlTest::Parsed parsed = Parse(Nested(depth));
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.status, XmlReadStatus::kTooDeep);
    EXPECT_EQ(parsed.column, 3 * kMaxXmlDepth + 1);
  }
}

// An endless document: a root and a comment that never ends.
class EndlessInput : public i_file {
 public:
  using i_file::Read;
  void Read(void* buffer, uint64_t length, uint64_t& count) override {
    static constexpr std::string_view kStart = "<r><!--";
    auto* out = static_cast<char*>(buffer);
    std::memset(out, 'x', length);
    for (uint64_t i = 0; served_ + i < kStart.size() && i < length; ++i) out[i] = kStart[served_ + i];
    served_ += length;
    count = length;
  }
  uint64_t served_ = 0;
};

TEST(XmlReaderTest, InputBeyondTheSizeLimitIsRefused) {
  EndlessInput input;
  std::unique_ptr<XmlElement> root;
  uint64_t line = 0, column = 0;
  XmlReadStatus status = XmlReadStatus::kOk;
  EXPECT_FALSE(ParseXmlDocument(root, input, line, column, &status));
  EXPECT_EQ(status, XmlReadStatus::kTooLarge);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "r");
  EXPECT_LE(input.served_, kMaxXmlDocumentBytes + 65536);
}

TEST(XmlReaderTest, ReadErrorsStayInTheInput) {
  XmlTest::StringInput input("<r><a>x</a></r>", SIZE_MAX, 6);
  std::unique_ptr<XmlElement> root;
  uint64_t line = 0, column = 0;
  XmlReadStatus status = XmlReadStatus::kOk;
  EXPECT_FALSE(ParseXmlDocument(root, input, line, column, &status));
  EXPECT_EQ(status, XmlReadStatus::kInputError);
  EXPECT_EQ(input.GetError().Code(), FileCode::kReadError);
}

TEST(XmlReaderTest, TheMagicHandsTheRestToTheBinaryReader) {
  // Nothing after the magic: the binary reader meets the end of the file.
  XmlTest::Parsed parsed = Parse("BXML");
  EXPECT_FALSE(parsed.ok);
  EXPECT_EQ(parsed.status, XmlReadStatus::kInputError);
  EXPECT_EQ(parsed.inputError.Code(), FileCode::kEndOfFile);
  EXPECT_EQ(parsed.inputError.Text(), u"The end of the file has been reached.");
  EXPECT_STREQ(parsed.inputError.First()->location.function, "Read");
  EXPECT_EQ(parsed.inputError.First()->location.line, 27u);

  // The magic is read in short pieces, so the binary reader sees every byte after it.
  for (size_t piece : XmlTest::kPieceSizes) {
    XmlTest::Parsed binary = Parse(std::string("BXML\x01\x01\x00\x01r\x00\x01\x01x", 13), piece);
    ASSERT_TRUE(binary.ok);
    EXPECT_EQ(Describe(*binary.root), "r{\"x\"}");
  }
  // With a byte order mark first it is no magic, just text before the root.
  EXPECT_EQ(Parse("\xEF\xBB\xBF" "BXML").status, XmlReadStatus::kMalformed);
}

}  // namespace
}  // namespace Common
