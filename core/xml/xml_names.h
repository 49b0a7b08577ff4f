// XmlNames: the element and attribute names, the short attribute values and texts and
// the repeated attribute sets and empty texts of one document being read, each kept once
// in the document's arena and shared by every element and attribute that uses it
// (registry documents repeat a handful of names, types and value names all over, and
// most of their elements hold only layout between their children).
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory_resource>
#include <string_view>
#include <utility>
#include <vector>

#include "core/xml/xml_array.h"
#include "core/xml/xml_element.h"
#include "core/xml/xml_string.h"

namespace Common {

// True when held are the units that the bytes of text widen to one by one. Compared 8
// at a time, the last 8 overlapping; inline, as readers compare short texts per element.
inline bool SameWidened(std::u16string_view held, std::string_view text) {
  const size_t size = text.size();
  if (held.size() != size) return false;
  const char16_t* units = held.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  auto same8 = [&](size_t at) {
    const __m128i wide = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at)),
                                           _mm_setzero_si128());
    const __m128i have = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(wide, have)) == 0xFFFF;
  };
  if (size >= 8) {
    for (size_t at = 0; at + 8 < size; at += 8) {
      if (!same8(at)) return false;
    }
    return same8(size - 8);
  }
  for (size_t at = 0; at < size; ++at) {
    if (units[at] != bytes[at]) return false;
  }
  return true;
}

// The shared headers of one kind, found by a hash and a comparison of the caller's.
// Bounded in two ways: at most kMostShared headers (a hostile document may bring
// millions of distinct keys), and a search looks at a few slots only, so keys that
// collide merely go unshared instead of making every search long.
class XmlShareTable {
 public:
  static constexpr size_t kMostShared = 4096;

  // The header of the key of hash for which same(header) holds; when there is none
  // and room is left, the one make() returns, kept from then on. Null when the key
  // finds no room or make() gives none: the caller keeps a copy of its own. The
  // functions are taken by reference: a copy of their captures, stored in pieces and
  // loaded whole, would stall every search.
  template <typename Same, typename Make>
  XmlRep* FindOrAdd(uint64_t hash, const Same& same, const Make& make) {
    if (slots_.empty()) slots_.resize(kFirstSlots);
    const size_t mask = slots_.size() - 1;
    for (size_t probe = 0; probe < kProbes; ++probe) {
      Slot& slot = slots_[(hash + probe) & mask];
      if (slot.rep == nullptr) {
        if (count_ >= kMostShared) return nullptr;
        XmlRep* rep = make();
        if (rep == nullptr) return nullptr;
        slot = {rep, hash};
        if (++count_ * 2 > slots_.size()) Grow();
        return rep;
      }
      if (slot.hash == hash && same(slot.rep)) return slot.rep;
    }
    return nullptr;
  }
  void Clear() {
    slots_.clear();
    count_ = 0;
  }
  size_t Size() const { return count_; }

 private:
  static constexpr size_t kFirstSlots = 64;
  static constexpr size_t kProbes = 16;
  struct Slot {
    XmlRep* rep = nullptr;
    uint64_t hash = 0;
  };
  void Grow();

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// The look-ups of one kind of sharing in a document, and whether they still pay: once
// kTrialLookups have been made, at least one in kOneIn must have found its key. Readers
// ask far more often than the answer changes, so it is kept, and judged anew at each
// look-up that finds nothing: one that finds its key only shows that looking pays.
template <size_t kTrialLookups, size_t kOneIn>
class XmlShareTrial {
 public:
  bool Worthwhile() const { return worthwhile_; }
  // A look-up, counted before its outcome is known, and that outcome.
  void CountLookup() { ++lookups_; }
  void CountFound() { ++found_; }
  void CountMiss() { worthwhile_ = lookups_ < kTrialLookups || found_ * kOneIn >= lookups_; }
  void CountOutcome(bool found) { found ? CountFound() : CountMiss(); }

 private:
  size_t lookups_ = 0;
  size_t found_ = 0;
  bool worthwhile_ = true;
};

class XmlNames {
 public:
  // memory is the arena of the tree being read, or null before it exists. The shared
  // headers are never freed through a string: they go with the arena.
  explicit XmlNames(std::pmr::memory_resource* memory = nullptr) : memory_(memory) {}
  void SetMemory(std::pmr::memory_resource* memory) {
    memory_ = memory;
    names_.Clear();
    values_.Clear();
    valueTrial_ = {};
    texts_.Clear();
    textTrial_ = {};
    attributeSets_.Clear();
    std::fill(std::begin(emptyTexts_), std::end(emptyTexts_), nullptr);
    textSets_.Clear();
    std::fill(std::begin(recentTexts_), std::end(recentTexts_), nullptr);
    expectedText_ = nullptr;
    std::fill(std::begin(recentTextSets_), std::end(recentTextSets_), nullptr);
    textSetTrial_ = {};
    std::fill(std::begin(recentNames_), std::end(recentNames_), nullptr);
    std::fill(std::begin(recentValues_), std::end(recentValues_), nullptr);
  }

  // name as a string of the document's memory, shared with the earlier uses of name.
  XmlString Get(std::string_view name);

  // The names and the values met last that are kept in front of the tables.
  static constexpr size_t kRecent = 256;

  // Values beyond this many units are rarely repeated; they are not looked for.
  static constexpr size_t kLongestSharedValue = 32;

  // Makes into, a string of the document's memory, share the header of the earlier
  // uses of text when text is short; false, leaving into as it was, when it is not.
  bool ShareValue(std::u16string_view text, XmlText& into);
  // The same for a text of ASCII bytes (a reader that has not decoded them yet), as
  // far as the values met last go: false, leaving into as it was, when none of them
  // holds text; the caller then decodes it and asks ShareValue.
  bool ShareRecentAsciiValue(std::string_view text, XmlText& into);
  // False once the document has shown that its values rarely repeat: then no value is
  // shared any more, and a reader need not prepare one for ShareValue.
  bool LooksUpValues() const { return valueTrial_.Worthwhile(); }
  // Makes into, an empty text of the document's memory, share the header of the earlier
  // texts of the same bytes when they are short plain ASCII (no zero byte); false,
  // leaving into as it was, when they are not. Bytes of any other kind (a binary text
  // not yet decoded) never match a shared header, so they may be asked too. Like
  // values, texts stop being looked up once the document has shown that they rarely
  // repeat.
  bool ShareAsciiText(std::string_view bytes, XmlText& into);
  // Whether text holds the units that bytes widen to one by one. For a text of plain
  // ASCII, such as the shared texts a binary document makes, that means the bytes are
  // that text not yet decoded.
  static bool HoldsBytes(const XmlText& text, std::string_view bytes) { return SameWidened(text.view(), bytes); }
  // The shared header that the next short texts are likely to hold (that of a like
  // element read before), compared before any look-up; null for none.
  void ExpectText(XmlRep* shared) { expectedText_ = shared; }

  // An attribute value as a string of the document's memory, shared as above.
  XmlText Value(std::u16string_view value);

  // Moves the attributes read for an element, in order and of the document's memory,
  // into the element's (empty) attributes, leaving read empty. They share their items
  // with an earlier element that has the same ones when all their names and values
  // are shared and they are few; otherwise they take room of exactly their size. True
  // when they took the items of an earlier element.
  bool PlaceAttributes(XmlAttributes& read, XmlAttributes& into);

  // Makes the texts of a finished element of the document's memory share their items
  // with an earlier element that has the same ones (see SharedTexts).
  void ShareTexts(XmlArray<XmlText>& texts) {
    // Shared already, or with a first text of its own (no call for those).
    if (texts.capacity() == 0 || texts.empty() || std::as_const(texts).front().capacity() != 0) return;
    if (XmlRep* shared = SharedTexts(std::as_const(texts).data(), texts.size())) texts.UseShared(shared);
  }
  // The shared items of an array of the count texts at texts, of the document's memory,
  // when each of them is empty or itself shared (a blank, a short text) and they are not
  // too many: those of an earlier element with the same ones, or else made of them now
  // and kept. Null when they cannot be shared, or once such arrays have shown that they
  // rarely repeat in the document. Arrays of empty texts are always shared. like, when
  // given, holds the shared items found last for elements like this one (those at one
  // depth), which are compared first, and is set to those found.
  XmlRep* SharedTexts(const XmlText* texts, size_t count, XmlRep** like = nullptr);

 private:
  static constexpr size_t kMostSharedAttributes = 4;
  static constexpr size_t kMostSharedTexts = 64;

  std::pmr::memory_resource* memory_;
  XmlShareTable names_;
  // The names and values met last, by length and first and last unit: a document uses
  // a handful of names and values over and over, and one comparison finds them without
  // hashing.
  XmlRep* recentNames_[kRecent] = {};
  XmlRep* recentValues_[kRecent] = {};
  XmlShareTable values_;
  // A document whose values rarely repeat (numbers, ids) stops looking them up once it
  // has shown so: a look-up that fails costs more than the copy it would save.
  using ShareTrial = XmlShareTrial<2 * XmlShareTable::kMostShared, 4>;
  ShareTrial valueTrial_;
  // Short texts, found by a hash of their bytes: they are looked up before they are
  // decoded, so no key of this table is ever hashed as units.
  XmlShareTable texts_;
  // The texts met last, and the one a like element had (ExpectText), compared first.
  XmlRep* recentTexts_[kRecent] = {};
  XmlRep* expectedText_ = nullptr;
  ShareTrial textTrial_;
  XmlShareTable attributeSets_;
  // The shared header of n empty texts at n - 1.
  XmlRep* emptyTexts_[kMostSharedTexts] = {};
  // Arrays of texts that are not all empty, found by the places of their characters,
  // and the ones met last.
  XmlShareTable textSets_;
  XmlRep* recentTextSets_[kRecent] = {};
  ShareTrial textSetTrial_;
};

}  // namespace Common
