// The shared names and values of a document being read.
#include "core/xml/xml_names.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/xml/xml_utf8.h"

namespace Common {

namespace {

uint64_t Load(const unsigned char* at, size_t bytes) {
  uint64_t word = 0;
  std::memcpy(&word, at, bytes);
  return word;
}

// Keys are short and come from one document: a multiply-and-fold over 8 bytes at a
// time spreads them well enough, and the table's bounded search caps the cost of any
// that collide.
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15;
uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 32);
}

// A multiply spreads a byte only into the bits above it, so keys that differ only in
// their last bytes ("level 12", "level 13") would share the low bits a table indexes
// by: folded once more at the end, the high bits reach them.
inline uint64_t SpreadHash(uint64_t hash) {
  hash ^= hash >> 33;
  hash *= kMultiplier;
  return hash ^ (hash >> 29);
}

// The last bytes are read in one or two loads that may overlap, not byte by byte.
inline uint64_t HashBytes(const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint64_t hash = size * kMultiplier;
  auto mix = [&](uint64_t word) { hash = Mix(hash, word); };
  if (size >= 8) {
    const unsigned char* last = bytes + size - 8;
    for (; bytes < last; bytes += 8) mix(Load(bytes, 8));
    mix(Load(last, 8));
  } else if (size >= 4) {
    mix(Load(bytes, 4) | Load(bytes + size - 4, 4) << 32);
  } else if (size != 0) {
    mix(bytes[0] | uint64_t{bytes[size / 2]} << 8 | uint64_t{bytes[size - 1]} << 16);
  }
  return SpreadHash(hash);
}

// Equal runs of size bytes, compared in words like HashBytes reads them: keys are too
// short for a call to pay.
inline bool SameBytes(const void* a, const void* b, size_t size) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  if (size >= 8) {
    for (size_t at = 0; at + 8 < size; at += 8) {
      if (Load(x + at, 8) != Load(y + at, 8)) return false;
    }
    return Load(x + size - 8, 8) == Load(y + size - 8, 8);
  }
  if (size >= 4) return Load(x, 4) == Load(y, 4) && Load(x + size - 4, 4) == Load(y + size - 4, 4);
  for (size_t at = 0; at < size; ++at) {
    if (x[at] != y[at]) return false;
  }
  return true;
}

template <typename Char>
bool Holds(const XmlRep* rep, std::basic_string_view<Char> text) {
  return rep->size == text.size() && SameBytes(rep + 1, text.data(), text.size() * sizeof(Char));
}

bool HoldsWidened(const XmlRep* rep, std::string_view text) {
  return SameWidened(std::u16string_view(reinterpret_cast<const char16_t*>(rep + 1), rep->size), text);
}

// The same for bytes that may be beyond ASCII, which never match.
bool HoldsAscii(const XmlRep* rep, std::string_view text) {
  return HoldsWidened(rep, text) &&
         std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A header owned by nobody: it goes with the arena, after every tree that shares it.
template <typename Char>
XmlRep* NewSharedRep(std::pmr::memory_resource* memory, std::basic_string_view<Char> text) {
  XmlRep* rep = AllocateXmlRep(memory, text.size(), sizeof(Char));
  Char* chars = reinterpret_cast<Char*>(rep + 1);
  std::memcpy(chars, text.data(), text.size() * sizeof(Char));
  chars[text.size()] = Char();
  rep->size = static_cast<uint32_t>(text.size());
  rep->capacity = 0;
  return rep;
}

template <typename Char>
XmlRep* FindOrShare(XmlShareTable& table, std::pmr::memory_resource* memory,
                    std::basic_string_view<Char> text) {
  return table.FindOrAdd(
      HashBytes(text.data(), text.size() * sizeof(Char)), [&](const XmlRep* rep) { return Holds(rep, text); },
      [&] { return NewSharedRep(memory, text); });
}

// The slot of a non-empty key among the recently met ones, from its length and its
// first two and last units: names and values of one family often differ in only one of
// them ("Tdword", "Tqword"). Keys of ASCII bytes take the slot of their 16-bit units.
template <typename Char>
size_t RecentSlot(std::basic_string_view<Char> key) {
  using Unit = std::make_unsigned_t<Char>;
  const uint64_t second = key.size() > 1 ? static_cast<Unit>(key[1]) : 0;
  const uint64_t mix = key.size() | uint64_t{static_cast<Unit>(key.front())} << 16 | second << 32 |
                       uint64_t{static_cast<Unit>(key.back())} << 48;
  return static_cast<size_t>((mix * kMultiplier) >> 56) % XmlNames::kRecent;
}

}  // namespace

void XmlShareTable::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.rep == nullptr) continue;
    size_t probe = 0;
    while (probe < kProbes && slots_[(slot.hash + probe) & mask].rep != nullptr) ++probe;
    // A key that finds no slot near is no longer found; what shares it keeps it.
    if (probe < kProbes) slots_[(slot.hash + probe) & mask] = slot;
    else --count_;
  }
}

XmlString XmlNames::Get(std::string_view name) {
  if (name.empty()) return XmlString(memory_);
  XmlRep*& recent = recentNames_[RecentSlot(name)];
  if (recent != nullptr && Holds(recent, name)) return XmlString::Sharing(recent);
  XmlRep* rep = FindOrShare(names_, memory_, name);
  if (rep == nullptr) return XmlString(name, memory_);
  recent = rep;
  return XmlString::Sharing(rep);
}

bool XmlNames::ShareRecentAsciiValue(std::string_view text, XmlText& into) {
  if (text.empty() || text.size() > kLongestSharedValue || !LooksUpValues()) return false;
  XmlRep* recent = recentValues_[RecentSlot(text)];
  if (recent == nullptr || !HoldsAscii(recent, text)) return false;
  // Counted as ShareValue counts a value it finds there.
  valueTrial_.CountLookup();
  valueTrial_.CountFound();
  into = XmlText::Sharing(recent);
  return true;
}

bool XmlNames::ShareValue(std::u16string_view text, XmlText& into) {
  if (text.empty() || text.size() > kLongestSharedValue || !LooksUpValues()) return false;
  valueTrial_.CountLookup();
  XmlRep*& recent = recentValues_[RecentSlot(text)];
  if (recent != nullptr && Holds(recent, text)) {
    valueTrial_.CountFound();
    into = XmlText::Sharing(recent);
    return true;
  }
  const size_t kept = values_.Size();
  XmlRep* rep = FindOrShare(values_, memory_, text);
  valueTrial_.CountOutcome(rep != nullptr && values_.Size() == kept);
  if (rep == nullptr) return false;
  recent = rep;
  into = XmlText::Sharing(rep);
  return true;
}

bool XmlNames::ShareAsciiText(std::string_view bytes, XmlText& into) {
  if (bytes.empty() || bytes.size() > kLongestSharedValue || !textTrial_.Worthwhile()) return false;
  textTrial_.CountLookup();
  if (expectedText_ != nullptr && HoldsWidened(expectedText_, bytes)) {
    textTrial_.CountFound();
    into = XmlText::Sharing(expectedText_);
    return true;
  }
  // The texts met last, by their length and last 8 bytes (texts of one family mostly
  // differ at their end: "level 12", "level 13"), found with one multiply.
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint64_t tail = bytes.size() >= 8 ? Load(data + bytes.size() - 8, 8) : Load(data, bytes.size());
  XmlRep*& recent = recentTexts_[static_cast<size_t>(((tail ^ bytes.size()) * kMultiplier) >> 56) % kRecent];
  if (recent != nullptr && HoldsWidened(recent, bytes)) {
    textTrial_.CountFound();
    into = XmlText::Sharing(recent);
    return true;
  }
  const size_t kept = texts_.Size();
  XmlRep* rep = texts_.FindOrAdd(
      HashBytes(bytes.data(), bytes.size()), [&](const XmlRep* header) { return HoldsWidened(header, bytes); },
      [&]() -> XmlRep* {
        char16_t units[kLongestSharedValue];
        if (!WidenPlainAscii(bytes, units)) return nullptr;
        return NewSharedRep(memory_, std::u16string_view(units, bytes.size()));
      });
  textTrial_.CountOutcome(rep != nullptr && texts_.Size() == kept);
  if (rep == nullptr) return false;
  recent = rep;
  into = XmlText::Sharing(rep);
  return true;
}

XmlText XmlNames::Value(std::u16string_view value) {
  XmlText text(memory_);
  if (!ShareValue(value, text)) text = value;
  return text;
}

bool XmlNames::PlaceAttributes(XmlAttributes& read, XmlAttributes& into) {
  using Items = XmlArray<XmlAttributes::value_type>;
  Items& from = read.items_;
  Items& items = into.items_;
  // Room that fits is taken over whole; read then grows anew for the next element.
  auto moveExact = [&] {
    if (from.size() == from.capacity()) {
      // An exchange with the element's empty header, when both are of one memory.
      if (items.empty() && items.get_allocator() == from.get_allocator()) items.swap(from);
      else items = std::move(from);
      return false;
    }
    items.reserve(from.size());
    for (auto& item : from) items.emplace_back(std::move(item));
    from.clear();
    return false;
  };
  const size_t count = from.size();
  if (count - 1 >= kMostSharedAttributes) return moveExact();
  // Shared names and values are equal exactly when their characters lie at one place.
  const auto* own = std::as_const(from).data();
  uint64_t hash = count;
  for (size_t i = 0; i < count; ++i) {
    if (own[i].first.capacity() != 0 || own[i].second.capacity() != 0) return moveExact();
    hash = Mix(Mix(hash, reinterpret_cast<uintptr_t>(own[i].first.data())),
               reinterpret_cast<uintptr_t>(own[i].second.data()));
  }
  auto same = [&](const XmlRep* header) {
    if (header->size != count) return false;
    const auto* shared = Items::ItemsOf(header);
    for (size_t i = 0; i < count; ++i) {
      if (shared[i].first.data() != own[i].first.data() || shared[i].second.data() != own[i].second.data()) {
        return false;
      }
    }
    return true;
  };
  const size_t kept = attributeSets_.Size();
  XmlRep* header = attributeSets_.FindOrAdd(hash, same, [&] {
    moveExact();
    return items.ShareHeader();
  });
  if (header == nullptr) return moveExact();
  items.UseShared(header);
  from.clear();
  return attributeSets_.Size() == kept;
}

XmlRep* XmlNames::SharedTexts(const XmlText* texts, size_t count, XmlRep** like) {
  if (count == 0 || count > kMostSharedTexts) return nullptr;
  using Texts = XmlArray<XmlText>;
  // Shared texts are equal exactly when their characters lie at one place, so texts
  // found in a shared array are shared themselves.
  auto same = [&](const XmlRep* header) {
    if (header->size != count) return false;
    const XmlText* shared = Texts::ItemsOf(header);
    for (size_t i = 0; i < count; ++i) {
      if (shared[i].data() != texts[i].data()) return false;
    }
    return true;
  };
  if (like != nullptr && *like != nullptr && same(*like)) return *like;
  bool allEmpty = true;
  for (size_t i = 0; i < count; ++i) {
    if (texts[i].capacity() != 0) return nullptr;
    allEmpty = allEmpty && texts[i].empty();
  }
  auto make = [&] {
    Texts made(memory_);
    made.reserve(count);
    for (size_t i = 0; i < count; ++i) made.emplace_back(texts[i]);
    return made.ShareHeader();
  };
  if (allEmpty) {
    XmlRep*& shared = emptyTexts_[count - 1];
    if (shared == nullptr) shared = make();
    return shared;
  }
  if (!textSetTrial_.Worthwhile()) return nullptr;
  textSetTrial_.CountLookup();
  // Without a like element, the arrays met last, by the places of their first and last
  // texts: found without a hash of them all.
  XmlRep** recent = like;
  if (recent == nullptr) {
    const auto first = reinterpret_cast<uintptr_t>(texts[0].data());
    const auto last = reinterpret_cast<uintptr_t>(texts[count - 1].data());
    recent = &recentTextSets_[((first >> 3) ^ (last >> 6) ^ count) % kRecent];
    if (*recent != nullptr && same(*recent)) {
      textSetTrial_.CountFound();
      return *recent;
    }
  }
  uint64_t hash = count;
  for (size_t i = 0; i < count; ++i) hash = Mix(hash, reinterpret_cast<uintptr_t>(texts[i].data()));
  const size_t kept = textSets_.Size();
  XmlRep* header = textSets_.FindOrAdd(SpreadHash(hash), same, make);
  textSetTrial_.CountOutcome(header != nullptr && textSets_.Size() == kept);
  if (header == nullptr) return nullptr;
  *recent = header;
  return header;
}

}  // namespace Common
