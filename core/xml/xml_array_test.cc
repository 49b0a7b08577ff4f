// The tree's arrays: insertion and removal anywhere keep the order, the items are
// made in the array's memory, assignment keeps that memory, and a shared header is
// copied before any change.
#include "core/xml/xml_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/xml/xml_arena.h"

namespace Common {
namespace {

// The tests change arrays on the heap and in an arena, copy the items out as plain strings and
// compare these with the expected vectors. The copying helper takes the array by const reference,
// so that begin() and end() only read: the non-const ones would turn a shared header into the
// array's own and hide whether it was still shared. Arrays live in a loop body or inner block that
// ends before the arena is released, because their destructors still read headers and give back
// pieces there.
std::vector<std::u16string> Items(const XmlArray<XmlText>& array) {
  return std::vector<std::u16string>(array.begin(), array.end());
}

TEST(XmlArrayTest, ItemsGoAndComeAnywhereInOrder) {
  XmlArena* arena = XmlArena::Create();
  std::pmr::memory_resource* memories[] = {std::pmr::new_delete_resource(), arena};
  for (std::pmr::memory_resource* memory : memories) {
    // Starts with one empty text at capacity 1, so the appends below grow the room to 2 and then
    // 4, and the emplace after them, at size 4, to 8.
    XmlArray<XmlText> array(1, memory);
    for (const char16_t* text : {u"b", u"d", u"a text long enough to need room of its own"}) {
      array.emplace_back(std::u16string_view(text));
    }
    array.emplace(array.begin() + 1, u"a");
    array.emplace(array.end(), u"e");
    // The order is now "", a, b, d, the long text, e, so index 3 is d.
    array.erase(array.begin() + 3);
    EXPECT_EQ(Items(array), (std::vector<std::u16string>{u"", u"a", u"b", u"a text long enough to need room of its own", u"e"}));
    for (const XmlText& item : array) EXPECT_EQ(item.get_allocator().resource(), memory);
    // Moves the last item to the front and destroys the four slots behind it.
    array.erase(array.begin(), array.end() - 1);
    EXPECT_EQ(Items(array), (std::vector<std::u16string>{u"e"}));
  }
  arena->Release();
}

TEST(XmlArrayTest, AssignmentKeepsTheMemoryOfTheTarget) {
  XmlArena* arena = XmlArena::Create();
  {
    XmlArray<XmlText> onHeap;
    onHeap.emplace_back(u"one");
    onHeap.emplace_back(u"two");
    XmlArray<XmlText> inArena(arena);
    inArena = onHeap;
    EXPECT_EQ(inArena, onHeap);
    EXPECT_EQ(inArena.get_allocator().resource(), arena);
    EXPECT_EQ(inArena[1].get_allocator().resource(), arena);
    XmlArray<XmlText> alsoOnHeap;
    // The memories differ, so the header cannot change hands: the items are moved one by one into
    // room from the heap.
    alsoOnHeap = std::move(inArena);
    EXPECT_EQ(Items(alsoOnHeap), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(alsoOnHeap[0].get_allocator().resource(), std::pmr::new_delete_resource());
  }
  arena->Release();
}

TEST(XmlArrayTest, ASharedHeaderIsCopiedBeforeAnyChange) {
  using Texts = XmlArray<XmlText>;
  using Reference = std::vector<std::u16string>;
  // Pairs a change to the array with the same change to a vector. Positions and arguments taken
  // through as_const still point into the shared items, so these cases also check that the index
  // and the new item are fixed before the header is copied.
  const struct {
    const char* what;
    std::function<void(Texts&)> ours;
    std::function<void(Reference&)> reference;
  } kChanges[] = {
      {"emplace_back", [](Texts& a) { a.emplace_back(u"c"); }, [](Reference& r) { r.emplace_back(u"c"); }},
      {"emplace front", [](Texts& a) { a.emplace(a.begin(), u"c"); }, [](Reference& r) { r.emplace(r.begin(), u"c"); }},
      {"insert from itself", [](Texts& a) { a.emplace(std::as_const(a).begin() + 1, std::as_const(a)[0]); },
       [](Reference& r) { r.insert(r.begin() + 1, std::u16string(r[0])); }},
      {"erase", [](Texts& a) { a.erase(std::as_const(a).begin()); }, [](Reference& r) { r.erase(r.begin()); }},
      {"pop_back", [](Texts& a) { a.pop_back(); }, [](Reference& r) { r.pop_back(); }},
      {"clear", [](Texts& a) { a.clear(); }, [](Reference& r) { r.clear(); }},
      {"write an item", [](Texts& a) { a[1] += u"!"; }, [](Reference& r) { r[1] += u"!"; }},
      {"reserve", [](Texts& a) { a.reserve(9); }, [](Reference&) {}},
      {"copy from the heap", [](Texts& a) { a = Texts(2, {}); }, [](Reference& r) { r = {u"", u""}; }},
  };
  XmlArena* arena = XmlArena::Create();
  {
    Texts first(arena);
    first.emplace_back(u"a");
    first.emplace_back(u"a text long enough to need room of its own");
    const Reference before = Items(first);
    // Sets the capacity to 0, so from here on first does not own the header either, and its memory
    // goes only with the arena.
    XmlRep* header = first.ShareHeader();
    for (const auto& change : kChanges) {
      Texts second(arena);
      second.UseShared(header);
      Texts third(arena);
      third = second;  // shares too, being of the same memory
      // Equal addresses prove sharing; data() on a non-const array would copy the items first.
      EXPECT_EQ(std::as_const(third).data(), std::as_const(first).data()) << change.what;
      Reference reference = before;
      change.ours(second);
      change.reference(reference);
      EXPECT_EQ(Items(second), reference) << change.what;
      EXPECT_EQ(Items(first), before) << change.what;
      EXPECT_EQ(Items(third), before) << change.what;
      EXPECT_EQ(second.get_allocator().resource(), arena) << change.what;
    }
    // A copy into other memory is a copy of the items.
    Texts onHeap;
    // As first shares its header, this move falls back to copying and leaves first as it was.
    onHeap = std::move(first);
    EXPECT_EQ(Items(onHeap), before);
    EXPECT_EQ(onHeap[1].get_allocator().resource(), std::pmr::new_delete_resource());
  }
  arena->Release();
}

}  // namespace
}  // namespace Common
