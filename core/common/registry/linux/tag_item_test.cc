// Keys and values kept as elements of an in-memory document: walking, finding by name,
// creating, opening and removing children, the props of a value, and the depth bound.
#include "core/common/registry/linux/tag_item.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "core/common/registry/linux/registry_errors.h"

namespace Common::Registry {
namespace {

// Builds small element trees in memory, lets a TagItem with its iterators and props act on them,
// then checks both what the item reports and what the tree holds. Each fixture test gets its own
// tree, change tracker and item. AddChild writes straight to the tree, so it announces nothing to
// the tracker and has to run before the item's first lookup builds an index. A set flag therefore
// comes from the item under test. A null name leaves the attribute out altogether.
XmlElement& AddChild(XmlElement& parent, const char* tag, const char16_t* name) {
  auto child = std::make_unique<XmlElement>(tag);
  if (name != nullptr) SetElementAttribute(*child, "name", name);
  return *AppendChildElement(parent, std::move(child));
}

// What an iterator tells about one child; the defaulted equality lets a whole listing be compared
// in order at once.
struct Listed {
  std::u16string name;
  bool isValue;
  bool operator==(const Listed&) const = default;
};

// Walks a new iterator from position 0 to the end, so the result is in document order and its
// index equals the child's position.
std::vector<Listed> List(TagItem& item) {
  std::vector<Listed> listed;
  for (auto it = item.CreateIterator(); it->IsValid(); it->Next()) listed.push_back({it->GetName(), it->IsValue()});
  return listed;
}

// <registry name="Settings"> with a value, a foreign element, keys and a nameless key.
class TagItemTest : public testing::Test {
 protected:
  // The children take positions 0 to 5 in the order added, and the tests count on these numbers.
  // "CEP" and "cep" differ only in case, and the last child's tag differs from "value" only in
  // case.
  TagItemTest() : root_("registry"), item_(root_, &changes_) {
    SetElementAttribute(root_, "name", u"Settings");
    AddChild(root_, "value", u"CEP");
    AddChild(root_, "foo", u"x");
    AddChild(root_, "key", u"Sub");
    AddChild(root_, "key", nullptr);
    AddChild(root_, "value", u"cep");
    AddChild(root_, "Value", u"Upper");
  }

  // The item keeps a reference to root_ and a pointer to changes_, so both are declared before it
  // and outlive it.
  XmlElement root_;
  DocumentChanges changes_;
  TagItem item_;
};

TEST_F(TagItemTest, ListsEveryChildElementAsValueOnlyWhenNamedValue) {
  // "foo" and "Value" are listed as not being values: only the exact tag "value" counts. The key
  // without a name attribute reads as an empty name.
  EXPECT_EQ(List(item_), (std::vector<Listed>{{u"CEP", true},
                                              {u"x", false},
                                              {u"Sub", false},
                                              {u"", false},
                                              {u"cep", true},
                                              {u"Upper", false}}));
  EXPECT_FALSE(changes_.Changed());
}

TEST_F(TagItemTest, SeekNameFindsTheFirstMatchFromThePosition) {
  constexpr size_t kMissing = ~size_t{0};
  // from is the number of Next calls before the seek, found the position where it should stop.
  struct Case {
    ItemKind kind;
    std::u16string name;
    size_t from;
    size_t found;
  };
  // Names match without regard to case and the search does not wrap. From 1, "CeP" passes over
  // position 0 and stops at 4; from 5 both matches lie behind, so nothing is found. As a key,
  // "upper" is found at 5 because the tag "Value" is no value.
  const Case cases[] = {
      {ItemKind::kValue, u"cep", 0, 0},   {ItemKind::kValue, u"CeP", 1, 4},
      {ItemKind::kValue, u"cep", 5, kMissing}, {ItemKind::kKey, u"cep", 0, kMissing},
      {ItemKind::kKey, u"X", 0, 1},       {ItemKind::kKey, u"sub", 2, 2},
      {ItemKind::kKey, u"", 0, 3},        {ItemKind::kKey, u"upper", 0, 5},
      {ItemKind::kValue, u"upper", 0, kMissing}, {ItemKind::kValue, u"Nope", 0, kMissing},
  };
  for (const Case& c : cases) {
    auto it = item_.CreateIterator();
    for (size_t k = 0; k < c.from; ++k) it->Next();
    const bool found = it->SeekName(c.kind, c.name);
    EXPECT_EQ(found, c.found != kMissing) << c.from << " " << c.name.size();
    if (!found) {
      // A failed seek leaves the iterator past the end, so a caller cannot go on reading from it.
      EXPECT_FALSE(it->IsValid());
      continue;
    }
    // An iterator does not show its position, so a second one counts the steps to the same name
    // and kind. This works because the six pairs of stored name and kind all differ; the walk
    // needs no end check since the pair it seeks is in the list.
    size_t position = 0;
    for (auto walk = item_.CreateIterator(); walk->GetName() != it->GetName() || walk->IsValue() != it->IsValue();
         walk->Next())
      ++position;
    EXPECT_EQ(position, c.found) << c.from << " " << c.name.size();
  }
}

// One name serves for both kinds, so a mix-up between the value and the key chains would show.
TEST_F(TagItemTest, CreateSubitemAppendsAndIsFoundAfterEarlierLookups) {
  // A lookup first, so that the new children must enter an index already built.
  EXPECT_FALSE(item_.CreateIterator()->SeekName(ItemKind::kValue, u"New"));
  std::unique_ptr<Item> value;
  ASSERT_FALSE(item_.CreateSubitem(ItemKind::kValue, u"New", value).Failed());
  std::unique_ptr<Item> key;
  ASSERT_FALSE(item_.CreateSubitem(ItemKind::kKey, u"New", key).Failed());
  EXPECT_TRUE(changes_.Changed());

  // The six children of the fixture stay in front; the new value is at 6 and the new key at 7.
  ASSERT_EQ(root_.children.size(), 8u);
  const XmlElement& addedValue = *root_.children[6];
  const XmlElement& addedKey = *root_.children[7];
  EXPECT_EQ(addedValue.name, "value");
  EXPECT_EQ(addedKey.name, "key");
  EXPECT_EQ(GetElementAttribute(addedKey, "name", u"?"), u"New");
  EXPECT_EQ(value->GetProps()->GetText(), u"");

  auto it = item_.CreateIterator();
  // The value at 6 has the same name and comes first, yet the seek for a key has to pass it and
  // stop at 7.
  ASSERT_TRUE(it->SeekName(ItemKind::kKey, u"NEW"));
  EXPECT_FALSE(it->IsValue());
  it = item_.CreateIterator();
  ASSERT_TRUE(it->SeekName(ItemKind::kValue, u"new"));
  EXPECT_TRUE(it->IsValue());

  // The created item works on the new element: its own children go below it.
  std::unique_ptr<Item> grandchild;
  ASSERT_FALSE(key->CreateSubitem(ItemKind::kValue, u"Deep", grandchild).Failed());
  EXPECT_EQ(addedKey.children.size(), 1u);
}

// Removing position 2 moves the later children down by one, so positions remembered from the first
// lookup no longer hold.
TEST_F(TagItemTest, DeleteRemovesTheChildAndLaterLookupsSeeTheShift) {
  auto it = item_.CreateIterator();
  ASSERT_TRUE(it->SeekName(ItemKind::kKey, u"Sub"));
  ASSERT_FALSE(it->Delete().Failed());
  EXPECT_TRUE(changes_.Changed());
  EXPECT_EQ(List(item_), (std::vector<Listed>{{u"CEP", true}, {u"x", false}, {u"", false}, {u"cep", true},
                                              {u"Upper", false}}));
  it = item_.CreateIterator();
  EXPECT_FALSE(it->SeekName(ItemKind::kKey, u"Sub"));
  it = item_.CreateIterator();
  // One step past "CEP" at 0, so the seek must reach the other match, "cep", which has moved from
  // 4 to 3.
  it->Next();
  ASSERT_TRUE(it->SeekName(ItemKind::kValue, u"CEP"));
  EXPECT_EQ(it->GetName(), u"cep");
  // The position stays an index: the iterator goes on with the next child.
  ASSERT_FALSE(it->Delete().Failed());
  // With "cep" gone from 3, "Upper" has slid into that place without a call to Next.
  ASSERT_TRUE(it->IsValid());
  EXPECT_EQ(it->GetName(), u"Upper");
}

// The opened child reports to the same tracker as its parent item, which is how a change made
// through it reaches the document's owner.
TEST_F(TagItemTest, OpenedChildSharesTheModifiedFlag) {
  auto it = item_.CreateIterator();
  ASSERT_TRUE(it->SeekName(ItemKind::kValue, u"CEP"));
  std::unique_ptr<Item> value;
  ASSERT_FALSE(it->Open(value).Failed());
  // The props refer to the item they came from, so value has to live as long as they are used.
  std::unique_ptr<ItemProps> props = value->GetProps();
  EXPECT_EQ(props->GetAttribute(u"type"), u"");
  EXPECT_EQ(props->GetAttribute(u"name"), u"CEP");
  EXPECT_EQ(props->GetText(), u"");
  // Checked before the first write: opening the child and reading its attributes and text must
  // leave the flag clear.
  EXPECT_FALSE(changes_.Changed());

  props->SetAttribute(u"type", u"Tdword");
  EXPECT_TRUE(changes_.Changed());
  props->SetText(u"\"1\"");

  const XmlElement& element = *root_.children[0];
  EXPECT_EQ(GetElementAttribute(element, "type", u""), u"Tdword");
  // The quotes are part of what was passed in; SetText stores the text as given.
  EXPECT_EQ(element.texts.front(), u"\"1\"");
  // A second write under the same name must replace the first, not leave the old type to be read
  // back.
  props->SetAttribute(u"type", u"TString");
  EXPECT_EQ(props->GetAttribute(u"type"), u"TString");
}

// Every kind of change marks the document changed, so that its owner writes it back;
// reading marks nothing.
TEST_F(TagItemTest, EveryKindOfChangeMarksTheDocument) {
  // Taken before anything touches the fixture's tree, for the comparison at the end that shows
  // listing leaves it alone.
  const std::unique_ptr<XmlElement> original = CloneElement(root_);
  using Change = std::function<void(TagItem&)>;
  // Each change works on a tree with two values; "delete" removes the first, since a new iterator
  // stands at position 0. An ASSERT inside a lambda leaves only that lambda.
  const std::pair<const char*, Change> changes[] = {
      {"create value", [](TagItem& item) {
         std::unique_ptr<Item> value;
         ASSERT_FALSE(item.CreateSubitem(ItemKind::kValue, u"New", value).Failed());
       }},
      {"create key", [](TagItem& item) {
         std::unique_ptr<Item> key;
         ASSERT_FALSE(item.CreateSubitem(ItemKind::kKey, u"New", key).Failed());
       }},
      {"delete", [](TagItem& item) { ASSERT_FALSE(item.CreateIterator()->Delete().Failed()); }},
      {"set attribute", [](TagItem& item) { item.GetProps()->SetAttribute(u"type", u"Tdword"); }},
      {"set text", [](TagItem& item) { item.GetProps()->SetText(u"\"1\""); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Tree, tracker and item are made anew for each change, since a flag set by one case would
    // hide a missing mark in the next.
    XmlElement root("registry");
    root.texts.emplace_back();
    AddChild(root, "value", u"CEP");
    AddChild(root, "value", u"Other");
    // A separate copy is needed because the item changes root in place.
    const std::unique_ptr<XmlElement> before = CloneElement(root);
    DocumentChanges tracked;
    TagItem item(root, &tracked);
    change(item);
    EXPECT_TRUE(tracked.Changed());
    // The flag alone could be set without any effect, so the tree must differ as well.
    EXPECT_FALSE(ElementsEqual(root, *before));
  }
  // Reading changes nothing.
  EXPECT_EQ(List(item_).size(), 6u);
  EXPECT_FALSE(changes_.Changed());
  EXPECT_TRUE(ElementsEqual(root_, *original));
}

// The root counts as depth 1, so the loop adds kMaxXmlDepth - 1 nested keys: with a limit of 4 it
// would run for depths 1, 2 and 3. The last key then stands exactly at the limit and may have no
// child.
TEST(TagItemDepthTest, RefusesChildrenDeeperThanADocumentMayBe) {
  XmlElement root("registry");
  DocumentChanges changes;
  std::unique_ptr<Item> deepest = std::make_unique<TagItem>(root, &changes);
  std::vector<std::unique_ptr<Item>> chain;
  for (size_t depth = 1; depth < kMaxXmlDepth; ++depth) {
    std::unique_ptr<Item> next;
    ASSERT_FALSE(deepest->CreateSubitem(ItemKind::kKey, u"k", next).Failed()) << depth;
    // Keeps the item of each level alive while work goes on below it.
    chain.push_back(std::move(deepest));
    deepest = std::move(next);
  }
  EXPECT_EQ(ElementDepth(root), kMaxXmlDepth);
  std::unique_ptr<Item> tooDeep;
  EXPECT_EQ(deepest->CreateSubitem(ItemKind::kValue, u"v", tooDeep).Code(), Code::kNotSupported);
  // A refusal hands out no item and, as the unchanged depth shows, adds no element below the
  // deepest key.
  EXPECT_EQ(tooDeep, nullptr);
  EXPECT_EQ(ElementDepth(root), kMaxXmlDepth);
}

}  // namespace
}  // namespace Common::Registry
