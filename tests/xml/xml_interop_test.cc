// Our XML against independent readers: documents written by hand and by libxml2 read
// into the tree libxml2 sees (with the white-space normalisation and the other
// differences of our dialect listed case by case), everything our writer produces
// parses with libxml2 and Python's xml.etree into the same elements, attributes and
// texts, and text -> tree -> binary -> tree -> text gives back the same text.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <fstream>

#include "core/common/utf.h"
#include "core/xml/xml_test_files.h"
#include "tests/support/temp_dir.h"

namespace Common {
namespace {

using XmlTest::Describe;

std::string QualifiedName(const xmlNs* ns, const xmlChar* name) {
  std::string out;
  if (ns && ns->prefix) out = std::string(reinterpret_cast<const char*>(ns->prefix)) + ":";
  return out + reinterpret_cast<const char*>(name);
}

std::u16string Content(const xmlNode* node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::u16string out = FromUtf8(text ? reinterpret_cast<const char*>(text) : "");
  xmlFree(text);
  return out;
}

// libxml2's tree in our form: comments and processing instructions are left out, text
// and CDATA nodes make up the texts between child elements.
std::unique_ptr<XmlElement> FromLibxml(const xmlNode* node) {
  auto element = std::make_unique<XmlElement>(QualifiedName(node->ns, node->name));
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    element->attributes[QualifiedName(a->ns, a->name)] =
        Content(reinterpret_cast<const xmlNode*>(a));
  }
  for (const xmlNode* child = node->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) AppendChildElement(*element, FromLibxml(child));
    else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
      element->texts.back() += Content(child);
  }
  return element;
}

// The tree libxml2 reads from bytes, or null when it refuses them.
std::unique_ptr<XmlElement> LibxmlRead(const std::string& bytes) {
  xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "doc.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return nullptr;
  auto tree = FromLibxml(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return tree;
}

// Every run of white space as one blank, none at the ends: what is left of a text
// when the two readers' white-space rules are set aside.
std::u16string Squeezed(std::u16string_view text) {
  std::u16string out;
  bool blank = false;
  for (char16_t u : text) {
    if (u == u' ' || u == u'\t' || u == u'\n' || u == u'\r') {
      blank = !out.empty();
    } else {
      if (blank) out += u' ';
      blank = false;
      out += u;
    }
  }
  return out;
}

std::string SqueezedPicture(const XmlElement& root) {
  auto copy = CloneElement(root);
  std::vector<XmlElement*> pending{copy.get()};
  while (!pending.empty()) {
    XmlElement* e = pending.back();
    pending.pop_back();
    for (auto& text : e->texts) text = Squeezed(text);
    for (auto& [name, value] : e->attributes) value = Squeezed(value);
    for (auto& child : e->children) pending.push_back(child.get());
  }
  return Describe(*copy);
}

struct HandCase {
  std::string document;
  std::string ours;  // our tree
  bool same;         // libxml2 sees exactly this tree; otherwise only up to white space
};

const HandCase kHandWritten[] = {
    {"<r a=\"1\" b='2'>text</r>", "r[a=\"1\",b=\"2\"]{\"text\"}", true},
    {"<r a='say \"hi\"' b=\"it's\"/>", "r[a=\"say \\u0022hi\\u0022\",b=\"it's\"]{}", true},
    {"<r>&lt;&gt;&amp;&quot;&apos;</r>", "r{\"<>&\\u0022'\"}", true},
    {"<r>&#65;&#x42;&#x1F600;&#233;</r>", "r{\"AB\\uD83D\\uDE00\\u00E9\"}", true},
    {"<r><![CDATA[<a> & ]]]]><![CDATA[>]]></r>", "r{\"<a> & ]]>\"}", true},
    {"<r>a<!-- c -->b<?pi x?>c</r>", "r{\"abc\"}", true},
    {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r>\n<!-- c --><r/><?after?>", "r{}", true},
    {"\xEF\xBB\xBF<r t=\"\xF0\x9F\x98\x80\">\xE4\xB8\xAD\xF0\x9F\x98\x80</r>",
     "r[t=\"\\uD83D\\uDE00\"]{\"\\u4E2D\\uD83D\\uDE00\"}", true},
    {"<r><a>1</a><b>2</b></r>", "r{a{\"1\"}b{\"2\"}}", true},
    {"<r>one <b>two</b> three</r>", "r{\"one \"b{\"two\"}\" three\"}", true},
    {"<registry name=\"S\"><key name=\"k\"><value name=\"v\" type=\"Tdword\">\"1\"</value></key></registry>",
     "registry[name=\"S\"]{key[name=\"k\"]{value[name=\"v\",type=\"Tdword\"]{\"\\u00221\\u0022\"}}}", true},
    // White space: ours drops it at the edges and keeps one blank for a run; libxml2
    // keeps every byte (and turns CR LF into LF).
    {"<r>\n  <a> x  y </a>\r\n  <b/>\n</r>", "r{a{\"x y\"}\" \"b{}}", false},
    {"<r a=\"  x \t y \n\"/>", "r[a=\"x y\"]{}", false},
    {"<r>x <!-- c --> y</r>", "r{\"x y\"}", false},
    // References keep their character exactly, in both readers.
    {"<r>&#32;x&#32;&#32;y&#10;</r>", "r{\" x  y\\u000A\"}", true},
    {"<r a=\"&#32;&#9;x&#13;\"/>", "r[a=\" \\u0009x\\u000D\"]{}", true},
    // Preserved space reads as libxml2 reads everything.
    {"<r xml:space=\"preserve\">  x \n y  </r>", "r[xml:space=\"preserve\"]{\"  x \\u000A y  \"}", true},
    // CDATA keeps its blanks; a CR inside it is dropped (libxml2: CR LF becomes LF).
    {"<r> <![CDATA[ a\r\nb ]]> </r>", "r{\" a\\u000Ab \"}", false},
};

TEST(XmlInteropTest, HandWrittenDocumentsReadAsLibxml2SeesThem) {
  for (const HandCase& c : kHandWritten) {
    XmlTest::Parsed ours = XmlTest::Parse(c.document);
    ASSERT_TRUE(ours.ok) << c.document;
    EXPECT_EQ(Describe(*ours.root), c.ours) << c.document;
    auto theirs = LibxmlRead(c.document);
    ASSERT_NE(theirs, nullptr) << c.document;
    EXPECT_EQ(SqueezedPicture(*ours.root), SqueezedPicture(*theirs)) << c.document;
    EXPECT_EQ(Describe(*theirs) == c.ours, c.same) << c.document << " libxml2: " << Describe(*theirs);
  }
}

// Where the dialect and XML part ways: documents one reader takes and the other not.
TEST(XmlInteropTest, DocumentsOnlyOneReaderAccepts) {
  struct Case {
    std::string document;
    bool ours, libxml2;
  } cases[] = {
      // References to characters XML does not allow: ours gives the unit, as the writer
      // needs for texts holding them.
      {"<r>&#1;&#0;</r>", true, false},
      {"<r>&#xD800;&#xFFFE;</r>", true, false},
      // "]]>" in content, and a declaration inside an element.
      {"<r>]]></r>", true, false},
      {"<r><!DOCTYPE x></r>", true, false},
      // Entities beyond the five, internal subsets, names beyond ASCII, encodings
      // other than UTF-8: ours refuses them.
      {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", false, true},
      {"<\xC3\xA9l\xC3\xA9ment/>", false, true},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", false, true},
      // Both refuse these.
      {"<r>&#x110000;</r>", false, false},
      {"<r>&#X41;</r>", false, false},
      {"<r a='1' a='2'/>", false, false},
      {"<r></R>", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlTest::Parse(c.document).ok, c.ours) << c.document;
    EXPECT_EQ(LibxmlRead(c.document) != nullptr, c.libxml2) << c.document;
  }
}

std::string LibxmlDump(xmlDoc* doc, bool format) {
  xmlChar* bytes = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &bytes, &size, "UTF-8", format ? 1 : 0);
  std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  xmlFree(bytes);
  return out;
}

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

TEST(XmlInteropTest, DocumentsWrittenByLibxml2) {
  xmlDoc* doc = xmlNewDoc(X("1.0"));
  xmlNode* root = xmlNewNode(nullptr, X("registry"));
  xmlDocSetRootElement(doc, root);
  xmlNewProp(root, X("name"), X("Settings \"<&>'\t\n\r"));
  xmlAddChild(root, xmlNewComment(X(" written by libxml2 ")));
  xmlNode* key = xmlNewChild(root, nullptr, X("key"), nullptr);
  xmlNewProp(key, X("name"), X("\xE4\xB8\xAD\xF0\x9F\x98\x80"));
  xmlNode* value = xmlNewTextChild(key, nullptr, X("value"), X("\"a <b> & c]]>\""));
  xmlNewProp(value, X("type"), X("TString"));
  xmlNode* data = xmlNewChild(key, nullptr, X("value"), nullptr);
  xmlAddChild(data, xmlNewCDataBlock(doc, X("x < y && z"), 10));
  xmlAddChild(key, xmlNewDocPI(doc, X("pi"), X("content")));
  xmlNewTextChild(key, nullptr, X("value"), X("line one\nline\ttwo\r"));
  for (bool format : {false, true}) {
    const std::string bytes = LibxmlDump(doc, format);
    XmlTest::Parsed ours = XmlTest::Parse(bytes);
    ASSERT_TRUE(ours.ok) << bytes;
    auto theirs = LibxmlRead(bytes);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(SqueezedPicture(*ours.root), SqueezedPicture(*theirs)) << bytes;
    // Attributes and texts without literal white space come through exactly.
    EXPECT_EQ(ours.root->attributes, theirs->attributes);
    const XmlElement& ourKey = *ours.root->children[0];
    const XmlElement& theirKey = *theirs->children[0];
    EXPECT_EQ(ourKey.attributes, theirKey.attributes);
    for (size_t i : {0, 1}) EXPECT_EQ(ourKey.children[i]->texts, theirKey.children[i]->texts) << i;
  }
  xmlFreeDoc(doc);
}

// A random tree whose texts have no blank where our writer puts a line break, so that
// XML readers, which keep every byte, see our texts exactly.
std::unique_ptr<XmlElement> TreeForStrictReaders(uint32_t seed) {
  auto tree = XmlTest::RandomTree(seed, 4, true);
  std::vector<XmlElement*> pending{tree.get()};
  while (!pending.empty()) {
    XmlElement* e = pending.back();
    pending.pop_back();
    for (size_t i = 0; i < e->children.size(); ++i) {
      if (!e->texts[i].empty() && e->texts[i].back() == u' ') e->texts[i] += u'b';
      if (!e->texts[i + 1].empty() && e->texts[i + 1].front() == u' ') e->texts[i + 1] = u"a" + e->texts[i + 1];
      pending.push_back(e->children[i].get());
    }
  }
  return tree;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(XmlInteropTest, OurWriterOutputReadsWithLibxml2AndEtree) {
  Testing::TempDir dir("xml_interop");
  int files = 0;
  for (uint32_t seed = 0; seed < 150; ++seed) {
    auto strict = TreeForStrictReaders(seed);
    auto loose = XmlTest::RandomTree(seed + 1000, 4, true);
    for (uint32_t flags : {4u, 2u, 3u}) {
      for (const XmlElement* tree : {static_cast<const XmlElement*>(strict.get()),
                                     static_cast<const XmlElement*>(loose.get())}) {
        const std::string bytes = XmlTest::Save(tree, flags);
        auto theirs = LibxmlRead(bytes);
        ASSERT_NE(theirs, nullptr) << seed << ": " << bytes;
        EXPECT_EQ(SqueezedPicture(*theirs), SqueezedPicture(*tree)) << seed << ": " << bytes;
        // Compact text of the strict tree is read exactly; laid-out text adds line breaks.
        const bool exact = tree == strict.get() && !(flags & kXmlSaveLayout);
        if (exact) {
          EXPECT_EQ(Describe(*theirs), Describe(*tree)) << seed << ": " << bytes;
        }
        const std::string name = dir / std::to_string(files++);
        WriteFile(name + ".xml", bytes);
        WriteFile(name + ".expected", Describe(exact ? *tree : *theirs));
      }
    }
  }
  const std::string command = std::string(PYTHON3) + " " + ETREE_CHECK + " " + dir.path();
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(XmlInteropTest, TextThroughBinaryGivesBackTheSameText) {
  for (uint32_t seed = 0; seed < 150; ++seed) {
    auto tree = XmlTest::RandomTree(seed, 5, true);
    for (uint32_t flags : {3u, 4u}) {
      const std::string text = XmlTest::Save(tree.get(), flags);
      XmlTest::Parsed first = XmlTest::Parse(text);
      ASSERT_TRUE(first.ok) << text;
      XmlTest::Parsed again = XmlTest::Parse(XmlTest::Save(first.root.get(), kXmlSaveBinary));
      ASSERT_TRUE(again.ok);
      EXPECT_EQ(XmlTest::Save(again.root.get(), flags), text) << seed;
    }
  }
}

}  // namespace
}  // namespace Common
