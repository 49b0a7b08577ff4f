// The merge of registry documents: the text it writes straight away is, byte for byte,
// what the XML writer makes of the merged tree, and both stop at the depth a document
// can hold.
#include "core/common/registry/linux/registry_merge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/common/registry/linux/registry_document.h"
#include "core/file/memfile.h"
#include "core/xml/xml_writer.h"

namespace Common::Registry {
namespace {

// Checks the registry merge by running the same inputs through its two outputs, a tree that the
// XML writer then saves and the text written directly, and comparing the bytes. Inputs are small
// documents parsed from literals, where a null literal stands for an absent side and gives a null
// root. Further tests compare the merge of mine alone with the full three-way merge, and build
// chains of keys to find the depth at which both outputs refuse.
std::unique_ptr<XmlElement> Parsed(const char* document) {
  std::unique_ptr<XmlElement> root;
  if (document != nullptr) {
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. A
    // failed parse is reported here, and callers test the root before they dereference it.
    EXPECT_EQ(ParseDocument(document, root), DocumentState::kRead) << document;
  }
  return root;
}

// The bytes a write-back wrote through a merged tree.
std::string TreeText(std::u16string_view name, const XmlElement* base, const XmlElement& mine,
                     const XmlElement* theirs) {
  // The merge adds only children to out, so the root's name comes from here. Attributes of mine's
  // own root, such as extra="x" in one case, reach neither output.
  std::unique_ptr<XmlElement> out = NewRegistryElement(name);
  EXPECT_TRUE(MergeDocuments(base, mine, theirs, *out));
  std::unique_ptr<MemoryFile> bytes(MemoryFile::Create());
  // Both flags are needed for equal bytes: the direct text starts with a byte order mark and puts
  // each entry on a line of its own, indented by tabs.
  SaveXmlDocument(out.get(), *bytes, kXmlSaveLayout | kXmlSaveByteOrderMark);
  EXPECT_FALSE(bytes->ErrorPending());
  // The position after saving serves as the length, so nothing may seek or write between the save
  // and this line.
  return std::string(static_cast<const char*>(bytes->GetData()), size_t(bytes->SeekCur(0)));
}

// Each case goes through both outputs with the same three sides. The cases cover what the direct
// text must reproduce by itself: escaping, empty elements, indentation, sorting, and leaving out
// comments, loose text, unnamed values and other elements.
TEST(MergeDocumentTextTest, WritesTheBytesOfTheMergedTree) {
  struct Case {
    const char* what;
    std::u16string_view name;
    const char* base;  // null: the side is absent
    const char* mine;
    const char* theirs;
  };
  // In the case with changes on both sides, a is lost because mine deleted it and b because theirs
  // did, although mine changed it to 20. The additions mine and theirs both stay. The key comes
  // out as KEPT, spelled as in mine, holding m and t but not old, which theirs deleted; new
  // follows it. Among the namesakes, FOO with 3 takes the slot of Foo and sorts before a, and SUB
  // replaces Sub whole, so v is gone and w remains.
  const Case cases[] = {
      {"no entries", u"K", nullptr, "<registry name=\"K\"/>", nullptr},
      {"layout texts, comments and other elements", u"K", nullptr,
       "<registry name=\"K\" extra=\"x\">\r\n\t<!-- note -->\r\n\tloose text\r\n"
       "\t<value name=\"b\" type=\"Tdword\">\"1\"</value>\r\n\t<other name=\"o\"/>\r\n\t<value type=\"Tdword\"/>\r\n"
       "\t<key name=\"k\">\r\n\t\t<!-- inside -->\r\n\t\t<value name=\"a\" type=\"TString\">\"x\"</value>\r\n\t</key>\r\n"
       "</registry>",
       nullptr},
      {"a root of another name and a name to escape", u"K&\"<>", nullptr,
       "<other name=\"Z\"><value name=\"v\" type=\"Tdword\">\"1\"</value></other>", nullptr},
      {"namesakes differing in case, the later winning", u"K", nullptr,
       "<registry name=\"K\"><value name=\"Foo\" type=\"Tdword\">\"1\"</value><value name=\"a\" type=\"Tdword\">\"2\"</value>"
       "<value name=\"FOO\" type=\"Tqword\">\"3\"</value><value name=\"\xC3\x84x\" type=\"Tdword\">\"4\"</value>"
       "<value name=\"\xC3\xA4X\" type=\"Tdword\">\"5\"</value>"
       "<key name=\"Sub\"><value name=\"v\" type=\"Tdword\">\"6\"</value></key>"
       "<key name=\"SUB\"><value name=\"w\" type=\"Tdword\">\"7\"</value></key></registry>",
       nullptr},
      {"values of every kind and texts to escape", u"K", nullptr,
       "<registry name=\"K\">"
       "<value name=\"s\" type=\"TString\">\" a  &lt;b&gt; &amp; ]]&gt; \xE2\x82\xAC \xF0\x9F\x98\x80 \"</value>"
       "<value name=\"m\" type=\"TMultiString\">\"one\ntwo\"</value>"
       "<value name=\"c\" type=\"TMultiString\">\"&#1;x\n]]&gt;\"</value>"
       "<value name=\"d\" type=\"Tdword\">\"4294967295\"</value>"
       "<value name=\"q\" type=\"Tqword\">\"18446744073709551615\"</value>"
       "<value name=\"bin\" type=\"TBinaryValue\">\"AAEC/w==\"</value>"
       "<value name=\"tb\" type=\"TTypedBinaryValue\">\"7:AAEC\"</value>"
       "<value name=\"e\" type=\"TString\"></value>"
       "<value name=\"untyped\">\"1\"</value>"
       "<value name=\"tab&#9;&quot;&lt;\" type=\"a&amp;b\" more=\"x\">\"1\"<!-- c -->tail</value>"
       "<value name=\" \" type=\"Tdword\"> </value></registry>",
       nullptr},
      {"nested keys, empty keys and unsorted names", u"K", nullptr,
       "<registry name=\"K\"><key name=\"z\"><key name=\"y\"><key name=\"x\"><value name=\"v\" type=\"Tdword\">\"1\"</value>"
       "</key><key name=\"empty\"/></key></key><value name=\"b\" type=\"Tdword\">\"2\"</value><key name=\"a\"/>"
       "<value name=\"a\" type=\"Tdword\">\"3\"</value></registry>",
       nullptr},
      {"theirs unchanged since the load", u"K",
       "<registry name=\"K\">\r\n\t<value name=\"a\" type=\"Tdword\">\"1\"</value>\r\n\t<value name=\"b\" type=\"Tdword\">\"2\"</value>\r\n</registry>",
       "<registry name=\"K\">\r\n\t<value name=\"b\" type=\"Tdword\">\"3\"</value>\r\n\t<value name=\"c\" type=\"Tdword\">\"4\"</value>\r\n</registry>",
       "<registry name=\"K\">\r\n\t<value name=\"a\" type=\"Tdword\">\"1\"</value>\r\n\t<value name=\"b\" type=\"Tdword\">\"2\"</value>\r\n</registry>"},
      {"entries added and deleted on both sides", u"K",
       "<registry name=\"K\"><value name=\"a\" type=\"Tdword\">\"1\"</value><value name=\"b\" type=\"Tdword\">\"2\"</value>"
       "<key name=\"gone\"><value name=\"v\" type=\"Tdword\">\"1\"</value></key>"
       "<key name=\"kept\"><value name=\"old\" type=\"Tdword\">\"1\"</value></key></registry>",
       "<registry name=\"K\"><value name=\"B\" type=\"Tdword\">\"20\"</value><value name=\"mine\" type=\"Tdword\">\"5\"</value>"
       "<key name=\"KEPT\"><value name=\"old\" type=\"Tdword\">\"1\"</value><value name=\"m\" type=\"Tdword\">\"6\"</value></key>"
       "</registry>",
       "<registry name=\"K\"><value name=\"a\" type=\"Tdword\">\"1\"</value><value name=\"theirs\" type=\"TString\">\"t\"</value>"
       "<key name=\"kept\"><value name=\"t\" type=\"Tdword\">\"7\"</value></key><key name=\"new\"/></registry>"},
      {"theirs only, after the file was emptied", u"K", "<registry name=\"K\"><value name=\"a\" type=\"Tdword\">\"1\"</value></registry>",
       "<registry name=\"K\"><value name=\"a\" type=\"Tdword\">\"1\"</value><value name=\"n\" type=\"Tdword\">\"2\"</value></registry>",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<XmlElement> base = Parsed(c.base), mine = Parsed(c.mine), theirs = Parsed(c.theirs);
    // Must stop the test here, since mine is dereferenced below; base and theirs may be null.
    ASSERT_NE(mine, nullptr);
    // Text already in the string shows that the merge appends to it and does not replace it.
    std::string text = "kept";
    ASSERT_TRUE(MergeDocumentText(c.name, base.get(), *mine, theirs.get(), text));
    EXPECT_EQ(text, "kept" + TreeText(c.name, base.get(), *mine, theirs.get()));
    // Skips the four bytes of "kept", so that parsing starts at the byte order mark. The merged
    // text must itself be a readable document.
    EXPECT_NE(Parsed(text.c_str() + 4), nullptr);
  }
}

// A write-back whose file still holds the bytes it loaded merges mine alone, without
// base and theirs: that must write what the merge with both sides does.
TEST(MergeDocumentTextTest, MineAloneWritesWhatATheirsEqualToTheBaseGives) {
  // The loaded text is parsed twice, giving base and theirs as separate trees of equal content.
  struct Case {
    const char* what;
    const char* loaded;  // base and theirs
    const char* mine;
  };
  const char* const loaded =
      "<registry name=\"K\"><value name=\"a\" type=\"Tdword\">\"1\"</value><value name=\"b\" type=\"Tdword\">\"2\"</value>"
      "<value name=\"c\" type=\"TString\">\"x\"</value>"
      "<key name=\"k\"><value name=\"v\" type=\"Tdword\">\"1\"</value><key name=\"deep\">"
      "<value name=\"w\" type=\"Tdword\">\"2\"</value></key></key>"
      "<key name=\"gone\"><value name=\"v\" type=\"Tdword\">\"1\"</value></key></registry>";
  // With theirs equal to base, an entry missing from mine is dropped, a shared one takes mine's
  // content and a new one is added, which leaves exactly mine. In the out-of-order case the top
  // values a, b, c, B2 and the empty name must come out as the empty name, B2, a, b, c, by code
  // unit. In the namesake case the last one in mine wins: foo with 3, and sub with n.
  const Case cases[] = {
      {"unchanged", loaded, loaded},
      {"values changed, one in a nested key", loaded,
       "<registry name=\"K\"><value name=\"a\" type=\"Tqword\">\"7\"</value><value name=\"b\" type=\"Tdword\">\"2\"</value>"
       "<value name=\"c\" type=\"TString\">\"y &amp; z\"</value>"
       "<key name=\"k\"><value name=\"v\" type=\"Tdword\">\"1\"</value><key name=\"deep\">"
       "<value name=\"w\" type=\"Tdword\">\"9\"</value></key></key>"
       "<key name=\"gone\"><value name=\"v\" type=\"Tdword\">\"1\"</value></key></registry>"},
      {"values and keys deleted, at the top and nested", loaded,
       "<registry name=\"K\"><value name=\"b\" type=\"Tdword\">\"2\"</value>"
       "<key name=\"k\"><value name=\"v\" type=\"Tdword\">\"1\"</value><key name=\"deep\"/></key></registry>"},
      {"everything deleted", loaded, "<registry name=\"K\"/>"},
      {"entries added after the loaded ones, out of order", loaded,
       "<registry name=\"K\"><value name=\"a\" type=\"Tdword\">\"1\"</value><value name=\"b\" type=\"Tdword\">\"2\"</value>"
       "<value name=\"c\" type=\"TString\">\"x\"</value>"
       "<key name=\"k\"><value name=\"v\" type=\"Tdword\">\"1\"</value><key name=\"deep\">"
       "<value name=\"w\" type=\"Tdword\">\"2\"</value></key><value name=\"0\" type=\"Tdword\">\"3\"</value></key>"
       "<key name=\"gone\"><value name=\"v\" type=\"Tdword\">\"1\"</value></key>"
       "<value name=\"B2\" type=\"Tdword\">\"4\"</value><key name=\"a\"/><value name=\"\" type=\"Tdword\">\"5\"</value>"
       "</registry>"},
      {"namesakes differing in case on the loaded side and in mine",
       "<registry name=\"K\"><value name=\"Foo\" type=\"Tdword\">\"1\"</value><value name=\"FOO\" type=\"Tdword\">\"2\"</value>"
       "<key name=\"Sub\"><value name=\"v\" type=\"Tdword\">\"1\"</value></key><key name=\"SUB\"/></registry>",
       "<registry name=\"K\"><value name=\"Foo\" type=\"Tdword\">\"1\"</value><value name=\"FOO\" type=\"Tdword\">\"2\"</value>"
       "<value name=\"foo\" type=\"Tdword\">\"3\"</value><key name=\"Sub\"><value name=\"v\" type=\"Tdword\">\"1\"</value>"
       "</key><key name=\"SUB\"/><key name=\"sub\"><value name=\"n\" type=\"Tdword\">\"4\"</value></key></registry>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<XmlElement> base = Parsed(c.loaded), mine = Parsed(c.mine), theirs = Parsed(c.loaded);
    ASSERT_NE(mine, nullptr);
    std::string full, alone;
    ASSERT_TRUE(MergeDocumentText(u"K", base.get(), *mine, theirs.get(), full));
    // Null base and theirs select the path with a one-sided table, while the call above uses
    // three-sided tables and takes that path only for keys that mine alone holds, such as the
    // added key a.
    ASSERT_TRUE(MergeDocumentText(u"K", nullptr, *mine, nullptr, alone));
    EXPECT_EQ(alone, full);
    // Compares the tree output of mine alone too, so that both outputs are held to the same full
    // merge.
    EXPECT_EQ(TreeText(u"K", nullptr, *mine, nullptr), full);
  }
}

// Builds a chain of keys under root, depth elements deep with root counted.
XmlElement& KeyChain(XmlElement& root, size_t depth) {
  XmlElement* at = &root;
  // Starts at 1 because root counts as the first element: a depth of 3 adds two keys, and a depth
  // of 1 adds none.
  for (size_t level = 1; level < depth; ++level) {
    at = NewChildElement(*at, "key");
    // The name is required, as the merge skips children without one. The same name at each level
    // lets the chains of mine and theirs meet in one row all the way down.
    SetElementAttribute(*at, "name", u"k");
  }
  return *at;
}

TEST(MergeDocumentsTest, StopsAtTheDepthADocumentCanHold) {
  // Mine alone, and mine with a theirs that holds the same chain, which merges row by row.
  for (const bool withTheirs : {false, true}) {
    // The merge counts the root as depth 1 and fails when an element at kMaxXmlDepth still has
    // entries. A chain of exactly that many elements ends in an empty key and passes; one more
    // gives that key a child and fails.
    for (const size_t depth : {kMaxXmlDepth, kMaxXmlDepth + 1}) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << (withTheirs ? ", with theirs" : ""));
      std::unique_ptr<XmlElement> mine = NewRegistryElement(u"K"), theirs;
      KeyChain(*mine, depth);
      if (withTheirs) {
        theirs = NewRegistryElement(u"K");
        KeyChain(*theirs, depth);
      }
      std::unique_ptr<XmlElement> out = NewRegistryElement(u"K");
      const bool merged = MergeDocuments(nullptr, *mine, theirs.get(), *out);
      EXPECT_EQ(merged, depth <= kMaxXmlDepth);
      if (merged) {
        // Checked only after success, since a failed merge leaves out incomplete.
        EXPECT_EQ(ElementDepth(*out), depth);
      }
      std::string text;
      // The text output must accept and refuse the same depths as the tree output.
      EXPECT_EQ(MergeDocumentText(u"K", nullptr, *mine, theirs.get(), text), merged);
    }
  }
}

}  // namespace
}  // namespace Common::Registry
