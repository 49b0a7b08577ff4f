// The shared names and values of a document being read: equal short values share one
// header, long ones do not, and the tables stay bounded whatever keys a document brings.
#include "core/xml/xml_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/xml/xml_arena.h"

namespace Common {
namespace {

TEST(XmlNamesTest, ShortValuesAreSharedAndLongOnesCopied) {
  XmlArena* arena = XmlArena::Create();
  {
    XmlNames names(arena);
    const std::u16string longValue(XmlNames::kLongestSharedValue + 1, u'v');
    for (std::u16string_view value : {std::u16string_view(u"TString"), std::u16string_view(u"x"),
                                      std::u16string_view(longValue)}) {
      XmlText first = names.Value(value);
      XmlText second = names.Value(value);
      EXPECT_EQ(first, value);
      EXPECT_EQ(second, value);
      EXPECT_EQ(first.c_str() == second.c_str(), value.size() <= XmlNames::kLongestSharedValue);
      EXPECT_EQ(first.get_allocator().resource(), arena);
    }
    EXPECT_TRUE(names.Value(u"").empty());
  }
  arena->Release();
}

TEST(XmlNamesTest, ShortTextsAreSharedUntilTheyRarelyRepeat) {
  XmlArena* arena = XmlArena::Create();
  {
    XmlNames names(arena);
    const XmlSharedEmpty empty{arena->EmptyRep()};
    auto share = [&](std::string_view bytes, XmlText& text) {
      text.clear();
      return names.ShareAsciiText(bytes, text);
    };
    // Texts that differ only in their last bytes are kept apart, and found again. Bytes
    // beyond ASCII, or a zero byte, stand for other texts (in a binary document) and are
    // never shared, nor taken for the ASCII text they would widen to.
    const std::string longText(XmlNames::kLongestSharedValue + 1, 't');
    const std::string beyondAscii = "level \xE9";
    const std::string zeroByte("level \0", 7);
    for (int round = 0; round < 2; ++round) {
      for (const std::string& bytes : {std::string("level 12"), std::string("level 13"), std::string("level 123"),
                                       std::string("x"), longText, beyondAscii, zeroByte}) {
        XmlText first(empty), again(empty);
        const bool shared = share(bytes, first);
        EXPECT_EQ(shared, bytes.size() <= XmlNames::kLongestSharedValue && bytes != beyondAscii && bytes != zeroByte)
            << bytes;
        if (!shared) continue;
        EXPECT_TRUE(share(bytes, again));
        EXPECT_EQ(first, std::u16string(bytes.begin(), bytes.end()));
        EXPECT_EQ(first.c_str(), again.c_str()) << bytes;
        EXPECT_EQ(first.capacity(), 0u);
      }
    }
    XmlText text(empty);
    EXPECT_FALSE(share("", text));
    // A document of distinct texts stops looking them up, also for one met before.
    for (size_t i = 0; i < 4 * XmlShareTable::kMostShared; ++i) share("t" + std::to_string(i), text);
    EXPECT_FALSE(share("level 12", text));
  }
  arena->Release();
}

TEST(XmlNamesTest, TextArraysOfSharedTextsAreSharedUntilTheyRarelyRepeat) {
  XmlArena* arena = XmlArena::Create();
  {
    XmlNames names(arena);
    const XmlSharedEmpty empty{arena->EmptyRep()};
    auto shortText = [&](std::string_view bytes) {
      XmlText text(empty);
      EXPECT_TRUE(names.ShareAsciiText(bytes, text)) << bytes;
      return text;
    };
    // Texts of each array: "" an empty one, "=x" one of its own holding x, any other a
    // shared short text.
    const struct {
      std::vector<std::string_view> texts;
      bool shared;
    } kCases[] = {{{"a", ""}, true}, {{"", "", ""}, true}, {{"b", "a"}, true}, {{"a", "=own"}, false}, {{"a"}, true}};
    auto make = [&](const std::vector<std::string_view>& kinds) {
      std::vector<XmlText> texts;
      for (std::string_view kind : kinds) {
        if (kind.empty()) texts.emplace_back(empty);
        else if (kind[0] != '=') texts.push_back(shortText(kind));
        else texts.emplace_back(empty).assign(std::u16string(kind.begin() + 1, kind.end()));
      }
      return texts;
    };
    for (const auto& c : kCases) {
      std::vector<XmlText> first = make(c.texts), second = make(c.texts);
      XmlRep* one = names.SharedTexts(first.data(), first.size());
      XmlRep* other = names.SharedTexts(second.data(), second.size());
      EXPECT_EQ(one != nullptr, c.shared);
      EXPECT_EQ(one, other);
      if (one == nullptr) continue;
      // The items are those of the texts, and the header is nobody's own.
      EXPECT_EQ(one->size, first.size());
      EXPECT_EQ(one->capacity, 0u);
      for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(XmlArray<XmlText>::ItemsOf(one)[i].data(), std::as_const(first[i]).data());
      }
    }
    // A like element's array is found first and the one found given back for the next.
    XmlText pair[] = {shortText("b"), XmlText(empty)};
    XmlRep* like = nullptr;
    XmlRep* found = names.SharedTexts(pair, 2, &like);
    EXPECT_NE(found, nullptr);
    EXPECT_EQ(like, found);
    EXPECT_EQ(names.SharedTexts(pair, 2, &like), found);
    // Arrays that never repeat stop being looked up; empty ones are still shared.
    for (size_t i = 0; i < 4 * XmlShareTable::kMostShared; ++i) {
      // Texts the bounded table finds no room for stay empty: the arrays are distinct all the same.
      XmlText distinct[] = {XmlText(empty), XmlText(empty)};
      names.ShareAsciiText("t" + std::to_string(i % 2000), distinct[0]);
      names.ShareAsciiText("u" + std::to_string(i / 2000), distinct[1]);
      names.SharedTexts(distinct, 2);
    }
    EXPECT_EQ(names.SharedTexts(pair, 2), nullptr);
    XmlText empties[] = {XmlText(empty), XmlText(empty)};
    EXPECT_NE(names.SharedTexts(empties, 2), nullptr);
  }
  arena->Release();
}

TEST(XmlNamesTest, KeysOfOneLengthAndEndsStayApartAndShared) {
  // Each pair has the same length and the same first and last unit.
  XmlArena* arena = XmlArena::Create();
  {
    XmlNames names(arena);
    for (int round = 0; round < 2; ++round) {
      for (std::string_view name : {"abc", "axc", "name", "nine"}) {
        const XmlString first = names.Get(name);
        const XmlString again = names.Get(name);
        EXPECT_EQ(first, name);
        EXPECT_EQ(first.c_str(), again.c_str()) << name;
      }
      for (std::u16string_view value : {u"TString", u"TSt_ing", u"Key1", u"Kez1"}) {
        const XmlText first = names.Value(value);
        const XmlText again = names.Value(value);
        EXPECT_EQ(first, value);
        EXPECT_EQ(first.c_str(), again.c_str());
      }
    }
  }
  arena->Release();
}

TEST(XmlNamesTest, TablesStayBoundedAndSearchesShort) {
  XmlArena* arena = XmlArena::Create();
  XmlRep dummy{arena, 0, 0};
  constexpr size_t kKeys = 3 * XmlShareTable::kMostShared;
  // Distinct keys: the first ones are kept up to the bound, later ones find no room.
  XmlShareTable distinct;
  size_t kept = 0;
  for (uint64_t key = 0; key < kKeys; ++key) {
    if (distinct.FindOrAdd(key * 0x9E3779B97F4A7C15, [](const XmlRep*) { return false; },
                           [&] { return &dummy; }) != nullptr) {
      ++kept;
    }
  }
  EXPECT_EQ(kept, XmlShareTable::kMostShared);
  // Keys whose hashes all collide: few are kept, and no search looks at many slots.
  XmlShareTable colliding;
  size_t comparisons = 0;
  kept = 0;
  for (size_t key = 0; key < kKeys; ++key) {
    if (colliding.FindOrAdd(42, [&](const XmlRep*) { ++comparisons; return false; },
                            [&] { return &dummy; }) != nullptr) {
      ++kept;
    }
  }
  EXPECT_LT(kept, 100u);
  EXPECT_LT(comparisons, kKeys * 100);
  arena->Release();
}

}  // namespace
}  // namespace Common
