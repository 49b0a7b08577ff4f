// The element tree: attribute order and access, inserting and removing children with
// the joining of texts, and whole-tree walks over trees far deeper than any document.
#include "core/xml/xml_element.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/xml/xml_test_files.h"

namespace Common {
namespace {

using XmlTest::Describe;

TEST(XmlElementTest, AttributesAreOrderedByNameBytesAndReplaced) {
  XmlElement element("e");
  for (const char* name : {"b", "ab", "\xC3\xA9", "a", "B"}) SetElementAttribute(element, name, u"1");
  SetElementAttribute(element, "a", u"2");
  std::string order;
  for (const auto& [name, value] : element.attributes) order += name + ";";
  EXPECT_EQ(order, "B;a;ab;b;\xC3\xA9;");
  EXPECT_EQ(GetElementAttribute(element, "a", u"none"), u"2");
  EXPECT_EQ(GetElementAttribute(element, "c", u"none"), u"none");
}

TEST(XmlElementTest, AppendedAttributesAreSortedKeepingTheFirstOfAName) {
  XmlElement element("e");
  for (const char* name : {"b", "ab", "a", "b", "B", "a"}) {
    element.attributes.AppendUnordered(name, std::u16string(1, static_cast<char16_t>(u'0' + element.attributes.size())));
  }
  element.attributes.SortAppended();
  EXPECT_EQ(Describe(element), "e[B=\"4\",a=\"2\",ab=\"1\",b=\"0\"]{}");
}

TEST(XmlElementTest, InsertChildPlacesChildAndEmptyText) {
  struct Case {
    size_t k;
    const char* expected;
  } cases[] = {
      {0, "p{c{}\"t0\"old{}\"t1\"}"},
      {1, "p{\"t0\"c{}old{}\"t1\"}"},
      {2, "p{\"t0\"old{}\"t1\"c{}}"},
      {9, "p{\"t0\"old{}\"t1\"c{}}"},
  };
  for (const Case& c : cases) {
    XmlElement parent("p");
    parent.texts[0] = u"t0";
    AppendChildElement(parent, std::make_unique<XmlElement>("old"));
    parent.texts[1] = u"t1";
    XmlElement* child = InsertChildElement(parent, c.k, std::make_unique<XmlElement>("c"));
    EXPECT_EQ(child->parent, &parent);
    EXPECT_EQ(parent.texts.size(), parent.children.size() + 1);
    EXPECT_EQ(Describe(parent), c.expected) << "k=" << c.k;
  }
}

TEST(XmlElementTest, RemoveChildJoinsTextsWithoutDoublingBlanks) {
  struct Case {
    std::u16string before, after, tail;
    bool first;  // the child is children[0]
    std::u16string joined;
  } cases[] = {
      {u"", u" y", u"", true, u"y"},
      {u"x ", u" y", u"", true, u"x y"},
      {u"x ", u"", u"", true, u"x "},  // after is not the last text: a child follows
      {u"x", u" y", u"", true, u"x y"},
      {u"", u"y", u"", true, u"y"},
      {u"x ", u"y", u"", true, u"x y"},
  };
  for (const Case& c : cases) {
    XmlElement parent("p");
    parent.texts[0] = c.before;
    XmlElement* child = AppendChildElement(parent, std::make_unique<XmlElement>("c"));
    parent.texts[1] = c.after;
    AppendChildElement(parent, std::make_unique<XmlElement>("d"));
    std::unique_ptr<XmlElement> removed = RemoveChildElement(parent, child);
    ASSERT_EQ(removed.get(), child);
    EXPECT_EQ(removed->parent, nullptr);
    EXPECT_EQ(std::u16string(parent.texts[0]), c.joined);
    EXPECT_EQ(parent.children.size(), 1u);
    EXPECT_EQ(parent.texts.size(), 2u);
  }

  // Before the last text, a trailing blank goes when nothing follows it.
  XmlElement parent("p");
  parent.texts[0] = u"a";
  XmlElement* first = AppendChildElement(parent, std::make_unique<XmlElement>("c"));
  parent.texts[1] = u"x ";
  XmlElement* last = AppendChildElement(parent, std::make_unique<XmlElement>("c"));
  EXPECT_NE(RemoveChildElement(parent, last), nullptr);
  EXPECT_EQ(Describe(parent), "p{\"a\"c{}\"x\"}");
  XmlElement other("o");
  EXPECT_EQ(RemoveChildElement(other, first), nullptr);
  EXPECT_EQ(parent.children.size(), 1u);
}

// A chain of elements, one inside the other.
std::unique_ptr<XmlElement> Chain(size_t depth) {
  auto root = std::make_unique<XmlElement>("e");
  XmlElement* tip = root.get();
  for (size_t i = 1; i < depth; ++i) tip = AppendChildElement(*tip, std::make_unique<XmlElement>("e"));
  return root;
}

TEST(XmlElementTest, DeepTreesAreWalkedWithoutRecursion) {
  constexpr size_t kDeep = 300'000;
  auto deep = Chain(kDeep);
  auto same = Chain(kDeep);
  EXPECT_EQ(ElementDepth(*deep), kDeep);
  EXPECT_TRUE(ElementsEqual(*deep, *same));
  XmlElement* tip = same.get();
  while (!tip->children.empty()) tip = tip->children[0].get();
  tip->texts[0] = u"x";
  EXPECT_FALSE(ElementsEqual(*deep, *same));
  // Copies stay within the depth that documents may have.
  EXPECT_EQ(CloneElement(*deep), nullptr);
  deep.reset();  // destroying a million levels must not overflow the stack
}

TEST(XmlElementTest, CloneCopiesEverythingAndSetsParents) {
  auto tree = XmlTest::RandomTree(7);
  auto copy = CloneElement(*tree);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(ElementsEqual(*tree, *copy));
  EXPECT_EQ(Describe(*tree), Describe(*copy));
  for (const auto& child : copy->children) EXPECT_EQ(child->parent, copy.get());
  EXPECT_NE(CloneElement(*Chain(kMaxXmlDepth)), nullptr);
  EXPECT_EQ(CloneElement(*Chain(kMaxXmlDepth + 1)), nullptr);
}

// Every element below root has root's subtree as its only way up.
bool ParentsAreConsistent(const XmlElement& root) {
  std::vector<const XmlElement*> pending{&root};
  while (!pending.empty()) {
    const XmlElement* element = pending.back();
    pending.pop_back();
    for (const auto& child : element->children) {
      if (child->parent != element) return false;
      pending.push_back(child.get());
    }
  }
  return true;
}

TEST(XmlElementTest, ElementsMoveAndCopyBetweenDocuments) {
  // Two documents read from text, as the registry merges them: a key moves from one to
  // the other, a copy goes back, and either may be freed first.
  for (bool freeTargetFirst : {false, true}) {
    XmlTest::Parsed from = XmlTest::Parse("<r><k n='1'><v>one</v></k><k n='2'>two</k></r>");
    XmlTest::Parsed to = XmlTest::Parse("<r a='x'>t<k n='3'/></r>");
    ASSERT_TRUE(from.ok && to.ok);

    std::unique_ptr<XmlElement> moved = RemoveChildElement(*from.root, from.root->children[0].get());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->parent, nullptr);
    InsertChildElement(*to.root, 1, std::move(moved));
    AppendChildElement(*from.root, CloneElement(*to.root->children[1]));
    SetElementAttribute(*to.root->children[0], "n", u"moved");

    EXPECT_EQ(Describe(*to.root), "r[a=\"x\"]{\"t\"k[n=\"moved\"]{v{\"one\"}}k[n=\"3\"]{}}");
    EXPECT_EQ(Describe(*from.root), "r{k[n=\"2\"]{\"two\"}k[n=\"3\"]{}}");
    EXPECT_TRUE(ParentsAreConsistent(*to.root));
    EXPECT_TRUE(ParentsAreConsistent(*from.root));

    std::unique_ptr<XmlElement> copy = CloneElement(*to.root);
    if (freeTargetFirst) to.root.reset();
    from.root.reset();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Describe(*copy), "r[a=\"x\"]{\"t\"k[n=\"moved\"]{v{\"one\"}}k[n=\"3\"]{}}");
  }
}

// Parts taken out of a document live on after it, wherever they are put next; a part
// put back into its own document, or into a tree of anything else, and then freed
// leaves nothing behind (the leak checker of the sanitizer builds sees the rest).
TEST(XmlElementTest, PartsTakenOutOutliveTheirDocument) {
  enum class Next {
    kFreedAlone,
    kIntoHeapTree,
    kIntoPlainElement,
    kBackIntoItsDocument,
    kAppendedToItsDocument,
    kIntoOtherDocument
  };
  for (Next next : {Next::kFreedAlone, Next::kIntoHeapTree, Next::kIntoPlainElement, Next::kBackIntoItsDocument,
                    Next::kAppendedToItsDocument, Next::kIntoOtherDocument}) {
    XmlTest::Parsed doc = XmlTest::Parse("<r><k n='1'><v>one</v></k><k n='2'/></r>");
    XmlTest::Parsed other = XmlTest::Parse("<o/>");
    ASSERT_TRUE(doc.ok && other.ok);
    std::unique_ptr<XmlElement> part = RemoveChildElement(*doc.root, doc.root->children[0].get());
    ASSERT_NE(part, nullptr);
    if (next == Next::kBackIntoItsDocument) {
      InsertChildElement(*doc.root, 0, std::move(part));
      EXPECT_EQ(Describe(*doc.root), R"(r{k[n="1"]{v{"one"}}k[n="2"]{}})");
      continue;
    }
    if (next == Next::kIntoPlainElement) {
      // An element destroyed in place, not through its pointer, frees the part with it.
      XmlElement holder("h");
      AppendChildElement(holder, std::move(part));
      continue;
    }
    if (next == Next::kAppendedToItsDocument) {
      AppendChildElement(*doc.root, std::move(part));
      EXPECT_EQ(Describe(*doc.root), R"(r{k[n="2"]{}k[n="1"]{v{"one"}}})");
      continue;
    }
    doc.root.reset();
    // The part grows after its document is gone: its memory is still its own.
    SetElementAttribute(*part, "added", std::u16string(100, u'a'));
    NewChildElement(*part, "w")->texts[0] = u"a text longer than a short string";
    auto heap = std::make_unique<XmlElement>("h");
    if (next == Next::kIntoHeapTree) InsertChildElement(*heap, 0, std::move(part));
    if (next == Next::kIntoOtherDocument) InsertChildElement(*other.root, 0, std::move(part));
    const XmlElement& moved = part ? *part : next == Next::kIntoHeapTree ? *heap->children[0]
                                                                         : *other.root->children[0];
    EXPECT_EQ(moved.children.back()->texts[0], u"a text longer than a short string");
    EXPECT_EQ(GetElementAttribute(moved, "n", u""), u"1");
    other.root.reset();
  }
}

// A document whose tree took in parts from the heap and from another document, deep
// below its root, frees all of them with itself (the sanitizer builds see a leak);
// one that never took any in is released without a walk.
TEST(XmlElementTest, PartsFromElsewhereAreFreedWithTheDocument) {
  for (bool nested : {false, true}) {
    XmlTest::Parsed doc = XmlTest::Parse("<r><a><b/></a></r>");
    XmlTest::Parsed other = XmlTest::Parse("<o><p>text of the other document</p></o>");
    ASSERT_TRUE(doc.ok && other.ok);
    auto heap = std::make_unique<XmlElement>("h");
    heap->texts[0] = u"a heap text longer than a short string";
    std::unique_ptr<XmlElement> part = RemoveChildElement(*other.root, other.root->children[0].get());
    XmlElement& into = nested ? *doc.root->children[0]->children[0] : *doc.root;
    AppendChildElement(nested ? *heap : into, std::move(part));
    AppendChildElement(into, std::move(heap));
    other.root.reset();
    EXPECT_EQ(ElementDepth(*doc.root), nested ? 5u : 3u);
    EXPECT_TRUE(ParentsAreConsistent(*doc.root));
    doc.root.reset();
  }
}

// Two parts of one document may be changed on two threads at once (run under TSan).
TEST(XmlElementTest, PartsOfOneDocumentChangeOnTwoThreads) {
  XmlTest::Parsed doc = XmlTest::Parse("<r><a/><b/></r>");
  ASSERT_TRUE(doc.ok);
  std::unique_ptr<XmlElement> part = RemoveChildElement(*doc.root, doc.root->children[0].get());
  auto grow = [](XmlElement& element) {
    for (int i = 0; i < 200; ++i) NewChildElement(element, "c")->texts[0] = std::u16string(20, u'x');
  };
  std::thread other([&] { grow(*part); });
  grow(*doc.root->children[0]);
  other.join();
  EXPECT_EQ(part->children.size(), 200u);
  EXPECT_EQ(doc.root->children[0]->children.size(), 200u);
}

}  // namespace
}  // namespace Common
