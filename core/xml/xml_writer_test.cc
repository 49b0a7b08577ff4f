// The text writer: exact bytes for layouts, flags, escaping, CDATA and comments; a full
// medium; refused trees; and that what it writes reads back as the same tree.
#include "core/xml/xml_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/file/memfile.h"
#include "core/xml/xml_test_files.h"

namespace Common {
namespace {

using XmlTest::Element;
using XmlTest::Save;

// Small element trees are built by hand or from a seed, saved into memory, and checked in one of
// two ways: against exact bytes, or by parsing the text and comparing what comes back. Flags are
// mostly given as plain sums: 4 is compact without a declaration, 5 the same laid out, 3 laid out
// with a byte order mark, 8 binary. The expected strings pin the escaping, while the reading tests
// pin the agreement between writer and reader, so a change to the blank rules on one side tends to
// show up here.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

// r holding k (holding v with "1" and an empty w).
std::unique_ptr<XmlElement> KeyTree() {
  auto root = Element("r");
  // AppendChildElement hands back the child it has just attached, which lets k receive children of
  // its own while root keeps owning the tree.
  XmlElement* key = AppendChildElement(*root, Element("k"));
  AppendChildElement(*key, Element("v", u"1"));
  AppendChildElement(*key, Element("w"));
  return root;
}

// Builds r with one child a between neighbouring texts, so n texts give n - 1 children. The list
// must not be empty, as texts[0] is read unconditionally. Appending a child also adds the text
// slot behind it, and that slot is what texts.back() fills.
std::unique_ptr<XmlElement> Mixed(std::vector<std::u16string> texts) {
  auto root = Element("r", texts[0]);
  for (size_t i = 1; i < texts.size(); ++i) {
    AppendChildElement(*root, Element("a"));
    root->texts.back() = texts[i];
  }
  return root;
}

TEST(XmlWriterTest, WritesTheExpectedBytes) {
  struct Case {
    std::unique_ptr<XmlElement> tree;
    uint32_t flags;
    std::string bytes;
  };
  auto withChild = Element("r");
  AppendChildElement(*withChild, Element("a", u"x"));
  auto comment = Element("r");
  // An element named "!--" is written as a comment. Two hyphens in a row are not allowed there, so
  // U+200B goes between them, and since character references mean nothing in a comment, the
  // control character and the lone surrogate become U+FFFD.
  AppendChildElement(*comment, Element("!--", u"a--b-\n\x01\xD800"));
  auto attributes = Element("r");
  // q is set before a, yet a is expected first: the written order does not follow the order of
  // setting. The double quote is escaped here because it would end the value, while in content it
  // stands as it is.
  SetElementAttribute(*attributes, "q", u"\"'<>&\t ");
  SetElementAttribute(*attributes, "a", u" x  y ");
  // A blank is written plainly just once between other characters; a second one, or one at either
  // end of a leaf text, becomes &#32;. A line feed selects CDATA unless the text also holds a
  // carriage return or "]]>", which fall back to references. Next to a child a single blank may
  // become a line break instead. The binary case passes its length, 12, because the literal
  // contains zero bytes.
  Case cases[] = {
      {Element("r"), 3, "\xEF\xBB\xBF" + std::string(kDeclaration) + "<r>\r\n</r>\r\n"},
      {Element("r"), 0, std::string(kDeclaration) + "<r/>\r\n"},
      {Element("r"), 4, "<r/>\r\n"},
      // With binary XML asked for, the other flags do nothing.
      {Element("r"), 15, std::string("BXML\x01\x01\x00\x01r\x00\x01\x00", 12)},
      {std::move(withChild), 5, "<r>\r\n\t<a>x</a>\r\n</r>\r\n"},
      {KeyTree(), 5, "<r>\r\n\t<k>\r\n\t\t<v>1</v>\r\n\t\t<w />\r\n\t</k>\r\n</r>\r\n"},
      {KeyTree(), 4, "<r><k><v>1</v><w/></k></r>\r\n"},
      {Element("r", u" x "), 4, "<r>&#32;x&#32;</r>\r\n"},
      {Element("r", u"x  y"), 4, "<r>x &#32;y</r>\r\n"},
      {Element("r", u"ab c  d e "), 4, "<r>ab c &#32;d e&#32;</r>\r\n"},
      {Element("r", u"ab c<d\u00E9 f"), 4, "<r>ab c&lt;d\xC3\xA9 f</r>\r\n"},
      {Element("r", u"a\nb"), 4, "<r><![CDATA[a\r\nb]]></r>\r\n"},
      {Element("r", u"a\r\nb"), 4, "<r>a&#13;&#10;b</r>\r\n"},
      {Element("r", u"a\n]]>"), 4, "<r>a&#10;]]&gt;</r>\r\n"},
      {Element("r", u"\"'<>&"), 4, "<r>\"'&lt;>&amp;</r>\r\n"},
      {Element("r", u"\x01\uFFFE\xD800\U0001F600\u00E9"), 4,
       "<r>&#1;&#65534;&#55296;\xF0\x9F\x98\x80\xC3\xA9</r>\r\n"},
      {std::move(attributes), 4, "<r a=\"&#32;x &#32;y&#32;\" q=\"&quot;'&lt;>&amp;&#9;&#32;\"/>\r\n"},
      {std::move(comment), 4, "<r><!-- a-\xE2\x80\x8B-b-\r\n\xEF\xBF\xBD\xEF\xBF\xBD --></r>\r\n"},
      {Mixed({u"x ", u" y"}), 4, "<r>x\r\n<a/>\r\ny</r>\r\n"},
      {Mixed({u"", u" ", u""}), 4, "<r><a/>\r\n<a/></r>\r\n"},
      {Mixed({u" ", u""}), 4, "<r>&#32;<a/></r>\r\n"},
  };
  for (Case& c : cases) EXPECT_EQ(Save(c.tree.get(), c.flags), c.bytes) << c.bytes;
}

TEST(XmlWriterTest, LongTextsKeepTheBlankAndMarkupRules) {
  // Runs of every length around blocks of several characters and around the longest
  // piece written at once (some hundreds of characters), ended by each kind of
  // character the run cannot take.
  std::vector<size_t> lengths;
  for (size_t k = 1; k < 30; ++k) lengths.push_back(k);
  for (size_t k = 500; k < 530; ++k) lengths.push_back(k);
  for (size_t k : lengths) {
    const std::u16string a(k, u'a');
    const std::string n(k, 'a');
    // This letter takes two bytes in UTF-8, so 500 characters become 1000 bytes. Limits counted in
    // characters and limits counted in bytes are therefore reached at different lengths.
    const std::u16string e(k, u'\u00E9');
    std::string ne;
    for (size_t i = 0; i < k; ++i) ne += "\xC3\xA9";
    // With k = 1 the first text is "a", two blanks, "a", blank, and must give "a &#32;a&#32;":
    // whether a blank is escaped may depend on its neighbours, but not on where a long run was
    // split.
    const struct {
      std::u16string text;
      std::string bytes;
    } cases[] = {
        {a + u"  " + a + u" ", n + " &#32;" + n + "&#32;"},
        {a + u" " + a + u"   " + a, n + " " + n + " &#32; " + n},
        {a + u"<" + a + u"&\"" + a, n + "&lt;" + n + "&amp;\"" + n},
        {a + u" \u00E9 " + a + u">", n + " \xC3\xA9 " + n + ">"},
        {a + u"\t" + a + u" ", n + "&#9;" + n + "&#32;"},
        {e + u" " + a + e + u"  ", ne + " " + n + ne + " &#32;"},
        {e + u"  " + a + u"x", ne + " &#32;" + n + "x"},
        {a + u" " + e + u" \u4E2D" + a, n + " " + ne + " \xE4\xB8\xAD" + n},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(Save(Element("r", c.text).get(), 4), "<r>" + c.bytes + "</r>\r\n") << k;
    }
  }
}

TEST(XmlWriterTest, AMemoryFileHoldsTheSameBytesAsAnyOutput) {
  // Large enough for the binary writer to hand over several pieces.
  auto tree = Element("r");
  // The 3000 texts have 40 letters each, 120,000 characters in total, and the letter changes from
  // child to child so that swapped or repeated pieces would be noticed.
  for (int i = 0; i < 3000; ++i) AppendChildElement(*tree, Element("v", std::u16string(40, u'a' + i % 26)));
  for (uint32_t flags : {0u, 1u, 8u}) {
    const std::string expected = Save(tree.get(), flags);
    // Checked for each flag set, since the binary form has a different size; a tree that became
    // too small would otherwise let the comparison pass without covering several pieces.
    ASSERT_GT(expected.size(), 65536u);
    for (bool written : {false, true}) {
      std::unique_ptr<MemoryFile> file(MemoryFile::Create());
      // Bytes already there are kept in front of the document.
      if (written) file->Write("x", 1);
      SaveXmlDocument(tree.get(), *file, flags);
      // The size is passed explicitly because binary XML contains zero bytes, which would cut a
      // plain C string short.
      const std::string content(static_cast<const char*>(file->GetData()), file->GetSize());
      EXPECT_EQ(content, (written ? "x" : "") + expected) << flags;
      EXPECT_FALSE(file->ErrorPending());
    }
  }
}

TEST(XmlWriterTest, AnEmptyHolderWritesNothing) {
  XmlTest::StringOutput output;
  // Flags 3 ask for a byte order mark and a declaration, yet without a root neither may appear.
  SaveXmlDocument(nullptr, output, 3);
  EXPECT_TRUE(output.data.empty());
  EXPECT_FALSE(output.GetError().Failed());
}

TEST(XmlWriterTest, AFullMediumEndsWithDiskFull) {
  auto tree = KeyTree();
  for (uint32_t flags : {0u, 3u, 8u}) {
    // Room for ten bytes is too little in each form: the declaration alone is longer, with flags 3
    // the mark takes three bytes and leaves seven, and in binary even a lone r needs 12.
    XmlTest::StringOutput output(10);
    SaveXmlDocument(tree.get(), output, flags);
    EXPECT_EQ(output.data.size(), 10u);
    EXPECT_EQ(output.GetError().Code(), FileCode::kDiskFull);
    EXPECT_EQ(output.GetError().Text(), u"The disk is full.");
    EXPECT_STREQ(output.GetError().First()->location.function, "Write");
    EXPECT_STREQ(output.GetError().First()->location.file, "core/include/file/file");
    EXPECT_EQ(output.GetError().First()->location.line, 41u);
    // The flush still happens, exactly once, after the failed write.
    EXPECT_EQ(output.flushes, 1);
  }
}

TEST(XmlWriterTest, TreesThatWouldNotReadBackAreRefused) {
  auto deep = Element("e");
  XmlElement* tip = deep.get();
  // The loop adds kMaxXmlDepth elements below the first, so the tree has one level more than that
  // constant.
  for (size_t i = 1; i <= kMaxXmlDepth; ++i) tip = AppendChildElement(*tip, Element("e"));
  auto badName = Element("r");
  AppendChildElement(*badName, Element("a b"));
  auto badAttribute = Element("r");
  // Written unchecked, this name would come out as x="1" y="2", two attributes in place of one.
  SetElementAttribute(*badAttribute, "x=\"1\" y", u"2");
  auto broken = Element("r");
  // An element holds one text more than it has children; with no text at all that rule is broken.
  broken->texts.clear();
  const XmlElement* trees[] = {deep.get(), badName.get(), badAttribute.get(), broken.get()};
  for (const XmlElement* tree : trees) {
    XmlTest::StringOutput output;
    SaveXmlDocument(tree, output, 3);
    EXPECT_TRUE(output.data.empty());
    EXPECT_EQ(output.GetError().Code(), FileCode::kNotSupported);
    EXPECT_EQ(output.GetError().Text(), u"The operation is not supported.");
    // The direct entry point has to refuse the same trees by itself, not rely on SaveXmlDocument.
    XmlTest::StringOutput direct;
    WriteXmlElement(*tree, direct, 0);
    EXPECT_TRUE(direct.data.empty());
    EXPECT_EQ(direct.GetError().Code(), FileCode::kNotSupported);
  }
  // An error already there stays the first one.
  XmlTest::StringOutput output(0);
  // With no room at all this write fails first, so the later refusal must not replace the disk
  // error.
  output.Write("x", 1);
  SaveXmlDocument(deep.get(), output, 0);
  EXPECT_EQ(output.GetError().Code(), FileCode::kDiskFull);
}

TEST(XmlWriterTest, CompactTextReadsBackAsTheSameTree) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    auto tree = XmlTest::RandomTree(seed);
    const std::string text = Save(tree.get(), 4);
    XmlTest::Parsed parsed = XmlTest::Parse(text);
    ASSERT_TRUE(parsed.ok) << seed << ": " << text;
    // Trees can be compared directly because compact output adds no white space that the reader
    // would keep as text.
    ASSERT_TRUE(ElementsEqual(*tree, *parsed.root))
        << seed << ": " << text << "\n" << XmlTest::Describe(*tree) << "\n"
        << XmlTest::Describe(*parsed.root);
  }
}

TEST(XmlWriterTest, LaidOutTextIsStableFromTheFirstReading) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    auto tree = XmlTest::RandomTree(seed);
    const std::string first = Save(tree.get(), 3);
    XmlTest::Parsed parsed = XmlTest::Parse(first);
    ASSERT_TRUE(parsed.ok) << seed << ": " << first;
    // Layout may add blanks between children, so the trees can differ; what must hold is that
    // saving the parsed tree gives the same text again.
    ASSERT_EQ(Save(parsed.root.get(), 3), first) << seed;
  }
  // Leaf texts and attributes survive layout exactly; between laid-out children a
  // reader sees one blank.
  auto tree = KeyTree();
  const std::u16string text = u" \"1\"  x\ty\n ";
  // This is v inside k, whose "1" is replaced by a text with blanks at both ends, a double blank,
  // a tab and a line feed.
  tree->children[0]->children[0]->texts[0] = text;
  SetElementAttribute(*tree->children[0], "name", u"  a b\r\n");
  XmlTest::Parsed parsed = XmlTest::Parse(Save(tree.get(), 3));
  ASSERT_TRUE(parsed.ok);
  const XmlElement& key = *parsed.root->children[0];
  EXPECT_EQ(std::u16string(key.children[0]->texts[0]), text);
  EXPECT_EQ(GetElementAttribute(key, "name", u""), u"  a b\r\n");
  EXPECT_EQ(std::vector<std::u16string>(key.texts.begin(), key.texts.end()),
            (std::vector<std::u16string>{u"", u" ", u""}));
}

TEST(XmlWriterTest, CommentsAfterAPreservingChildAddNoText) {
  // r holding children named by the letters of shape, '!' standing for a comment;
  // a preserves space, and texts[i] of r is given by texts.
  struct Case {
    // Needs one text more than it has letters: "a!b" takes four, the first standing before a.
    std::string shape;
    std::vector<std::u16string> texts;
    std::string tree;  // as read back: comments are not kept
  } cases[] = {
      {"a!b", {u"", u"", u"", u""}, "r{a[xml:space=\"preserve\"]{}b{}}"},
      {"a!!b", {u"", u"", u"", u"", u""}, "r{a[xml:space=\"preserve\"]{}b{}}"},
      {"a!", {u"", u"", u""}, "r{a[xml:space=\"preserve\"]{}}"},
      {"a!b", {u"", u"", u" y", u""}, "r{a[xml:space=\"preserve\"]{}\" y\"b{}}"},
  };
  for (const Case& c : cases) {
    auto root = Element("r", c.texts[0]);
    for (size_t i = 0; i < c.shape.size(); ++i) {
      const bool comment = c.shape[i] == '!';
      XmlElement* child = AppendChildElement(*root, Element(comment ? "!--" : std::string(1, c.shape[i]),
                                                            comment ? u"note" : u""));
      if (c.shape[i] == 'a') SetElementAttribute(*child, "xml:space", u"preserve");
      // The slot just added lies behind child i, so in the last case " y" follows the comment and
      // precedes b.
      root->texts.back() = c.texts[i + 1];
    }
    for (uint32_t flags : {3u, 0u}) {
      const std::string text = Save(root.get(), flags);
      XmlTest::Parsed parsed = XmlTest::Parse(text);
      ASSERT_TRUE(parsed.ok) << text;
      // Descriptions are compared, not trees, because root still has its comments. A line break
      // kept as text around a comment would show up as an extra string between a and b.
      EXPECT_EQ(XmlTest::Describe(*parsed.root), c.tree) << c.shape << " flags " << flags << ": " << text;
    }
  }
}

}  // namespace
}  // namespace Common
