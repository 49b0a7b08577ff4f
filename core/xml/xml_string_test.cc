// The tree's strings: every change gives what a standard string gives, on the heap and
// in an arena; assignment keeps a string's memory; a shared name is copied, never
// written, when one of its users changes.
#include "core/xml/xml_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/xml/xml_arena.h"
#include "core/xml/xml_names.h"

namespace Common {
namespace {

// One edit written twice, for an XmlText and for a standard string, so that both can be run from
// the same start and compared; what names the edit when a check fails.
struct Change {
  const char* what;
  std::function<void(XmlText&)> ours;
  std::function<void(std::u16string&)> reference;
};

// From "text" this goes from 4 to 84 units, so the room doubles from 4 through 8, 16, 32 and 64 to
// 128, and each new header must carry over the units so far.
template <typename Text>
void Grow(Text& text) {
  for (int i = 0; i < 40; ++i) text += u"ab";
}

// Every edit starts from "text", so the entries may count on four units: erase(2) throws on fewer
// than two, and pop_back and back need one. The two that read from the string itself differ in
// path: appending needs 8 units and copies out of the old header before freeing it, while "ext"
// fits the room of 4 and is moved over its own source.
const Change kChanges[] = {
    {"append", [](XmlText& t) { t += u"xyz"; }, [](std::u16string& t) { t += u"xyz"; }},
    {"grow", [](XmlText& t) { Grow(t); }, [](std::u16string& t) { Grow(t); }},
    {"append itself", [](XmlText& t) { t += std::u16string_view(t); },
     [](std::u16string& t) { t += std::u16string(t); }},
    {"assign", [](XmlText& t) { t = u"a longer text than before"; },
     [](std::u16string& t) { t = u"a longer text than before"; }},
    {"assign a part of itself", [](XmlText& t) { t = std::u16string_view(t).substr(1); },
     [](std::u16string& t) { t = t.substr(1); }},
    {"erase the front", [](XmlText& t) { t.erase(0, 1); }, [](std::u16string& t) { t.erase(0, 1); }},
    {"erase the rest", [](XmlText& t) { t.erase(2); }, [](std::u16string& t) { t.erase(2); }},
    {"pop back", [](XmlText& t) { t.pop_back(); }, [](std::u16string& t) { t.pop_back(); }},
    {"resize up", [](XmlText& t) { t.resize(9, u'z'); }, [](std::u16string& t) { t.resize(9, u'z'); }},
    {"resize down", [](XmlText& t) { t.resize(1); }, [](std::u16string& t) { t.resize(1); }},
    {"clear and append",
     [](XmlText& t) {
       // Clearing keeps an owned header, so the unit pushed next lands in the old room.
       t.clear();
       t.push_back(u'q');
     },
     [](std::u16string& t) {
       t.clear();
       t.push_back(u'q');
     }},
    {"write in place",
     [](XmlText& t) {
       t[0] = u'W';
       t.back() = u'E';
     },
     [](std::u16string& t) {
       t[0] = u'W';
       t.back() = u'E';
     }},
};

TEST(XmlStringTest, ChangesGiveWhatAStandardStringGives) {
  XmlArena* arena = XmlArena::Create();
  std::pmr::memory_resource* memories[] = {std::pmr::new_delete_resource(), arena};
  for (std::pmr::memory_resource* memory : memories) {
    for (const Change& change : kChanges) {
      XmlText ours(u"text", memory);
      std::u16string reference = u"text";
      change.ours(ours);
      change.reference(reference);
      EXPECT_EQ(std::u16string_view(ours), reference) << change.what;
      // The comparison above stops at size(), so the closing zero needs a check of its own.
      EXPECT_EQ(ours.c_str()[ours.size()], u'\0') << change.what;
      EXPECT_EQ(ours.get_allocator().resource(), memory) << change.what;
    }
  }
  arena->Release();
}

TEST(XmlStringTest, AssignmentKeepsTheMemoryOfTheTarget) {
  XmlArena* arena = XmlArena::Create();
  {
    XmlText inArena(u"", arena);
    XmlText onHeap(u"a text that lives on the heap");
    // The memories differ, so this move copies the units instead of taking the header.
    inArena = std::move(onHeap);
    EXPECT_EQ(inArena.get_allocator().resource(), arena);
    EXPECT_EQ(inArena, u"a text that lives on the heap");
    XmlText other(u"", std::pmr::new_delete_resource());
    other = inArena;
    EXPECT_EQ(other.get_allocator().resource(), std::pmr::new_delete_resource());
    // A move construction takes the memory along, as a standard string's does.
    XmlText taken(std::move(inArena));
    EXPECT_EQ(taken.get_allocator().resource(), arena);
    // The owned header changed hands, and an empty one of the same arena took its place.
    EXPECT_TRUE(inArena.empty());
    EXPECT_EQ(inArena.get_allocator().resource(), arena);
  }
  // The block above ends first because the strings' destructors hand their headers back to the
  // arena.
  arena->Release();
}

TEST(XmlStringTest, ASharedNameIsCopiedBeforeAChange) {
  XmlArena* arena = XmlArena::Create();
  {
    XmlNames names(arena);
    XmlString first = names.Get("key");
    XmlString second = names.Get("key");
    // Equal pointers show that both strings use one header.
    EXPECT_EQ(first.c_str(), second.c_str());
    // A shared header has capacity 0, so the append finds no room and builds "keys" in a new one.
    first += "s";
    first.erase(0, 1);
    EXPECT_EQ(first, "eys");
    EXPECT_EQ(second, "key");
    // Asking for writable data is enough to make the copy, before anything is written.
    second.data()[0] = 'K';
    EXPECT_EQ(second, "Key");
    XmlString third = names.Get("key");
    // Clearing a shared name swaps in the empty header; setting the size to 0 in place would empty
    // the name for its other users.
    third.clear();
    EXPECT_EQ(names.Get("key"), "key");
    // Copies into other memory never share.
    XmlString onHeap(std::string_view(), std::pmr::new_delete_resource());
    onHeap = names.Get("key");
    EXPECT_NE(onHeap.c_str(), names.Get("key").c_str());
    EXPECT_EQ(onHeap.get_allocator().resource(), std::pmr::new_delete_resource());
  }
  arena->Release();
}

}  // namespace
}  // namespace Common
