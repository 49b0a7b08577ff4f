// The tree's arrays: insertion and removal anywhere keep the order, the items are
// made in the array's memory, and assignment keeps that memory.
#include "core/xml/xml_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/xml/xml_arena.h"

namespace Common {
namespace {

std::vector<std::u16string> Items(const XmlArray<XmlText>& array) {
  return std::vector<std::u16string>(array.begin(), array.end());
}

TEST(XmlArrayTest, ItemsGoAndComeAnywhereInOrder) {
  XmlArena* arena = XmlArena::Create();
  std::pmr::memory_resource* memories[] = {std::pmr::new_delete_resource(), arena};
  for (std::pmr::memory_resource* memory : memories) {
    XmlArray<XmlText> array(1, memory);
    for (const char16_t* text : {u"b", u"d", u"a text long enough to need room of its own"}) {
      array.emplace_back(std::u16string_view(text));
    }
    array.emplace(array.begin() + 1, u"a");
    array.emplace(array.end(), u"e");
    array.erase(array.begin() + 3);
    EXPECT_EQ(Items(array), (std::vector<std::u16string>{u"", u"a", u"b", u"a text long enough to need room of its own", u"e"}));
    for (const XmlText& item : array) EXPECT_EQ(item.get_allocator().resource(), memory);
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
    alsoOnHeap = std::move(inArena);
    EXPECT_EQ(Items(alsoOnHeap), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(alsoOnHeap[0].get_allocator().resource(), std::pmr::new_delete_resource());
  }
  arena->Release();
}

}  // namespace
}  // namespace Common
