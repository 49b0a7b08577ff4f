// The text XML reader: builds the element tree from the tokens, with duplicate
// attribute, end-tag and depth checks, and hands binary documents to their reader.
#include "core/xml/xml_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/include/file/file.h"
#include "core/xml/binary_xml.h"
#include "core/xml/xml_arena.h"
#include "core/xml/xml_names.h"
#include "core/xml/xml_tokenizer.h"
#include "core/xml/xml_utf8.h"

namespace Common {

namespace {

using Kind = XmlTokenKind;

// The Word bytes of text from at on.
template <typename Word>
Word WordAt(std::string_view text, size_t at) {
  Word word;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}

// The two words of a and b at the front and at the back, which overlap for a size
// below twice the word's: both sizes are size, at least that of the word.
template <typename Word>
bool SameEnds(std::string_view a, std::string_view b, size_t size) {
  const size_t back = size - sizeof(Word);
  return WordAt<Word>(a, 0) == WordAt<Word>(b, 0) && WordAt<Word>(a, back) == WordAt<Word>(b, back);
}

// Names are short: compared in place a few words at a time, without a call or a loop
// per comparison for most.
bool SameName(std::string_view a, std::string_view b) {
  const size_t size = a.size();
  if (size != b.size()) return false;
  if (size < 2) return size == 0 || a[0] == b[0];
  if (size < 4) return SameEnds<uint16_t>(a, b, size);
  if (size <= 8) return SameEnds<uint32_t>(a, b, size);
  for (size_t at = 0; at + 8 < size; at += 8) {
    if (WordAt<uint64_t>(a, at) != WordAt<uint64_t>(b, at)) return false;
  }
  return WordAt<uint64_t>(a, size - 8) == WordAt<uint64_t>(b, size - 8);
}

// An element being read: its children and all but its last text wait in the reader's
// gathered arrays from the given positions on, its last text is read into text.
struct OpenElement {
  XmlElement* element;
  bool preserve;
  size_t firstChild;
  size_t firstText;
  XmlText text;
};

// The children and the finished texts of all open elements, each element's at the end
// of those of the elements around it; placed in the element when it ends.
struct GatheredChildren {
  std::vector<XmlElement*> children;
  std::vector<XmlText> texts;
  // The empty header of the document's memory, which finished texts change places with.
  XmlSharedEmpty empty;
  // By depth, the shared first text and the shared text array of the element that ended
  // there last: documents repeat their shapes level by level, so they are compared
  // before any look-up.
  XmlRep* likeFirstTexts[kMaxXmlDepth + 1] = {};
  XmlRep* likeTexts[kMaxXmlDepth + 1] = {};
};

// Finds a name among the attributes of one start tag read so far, which stand in
// document order: a scan while they are few, an ordered index of them beyond that, so
// that a tag with very many attributes still costs near-linear time.
class AttributeIndex {
 public:
  explicit AttributeIndex(const XmlAttributes& attributes) : attributes_(attributes) {}

  bool Contains(std::string_view name) {
    if (attributes_.size() <= kScanned) {
      return std::any_of(attributes_.begin(), attributes_.end(),
                         [&](const auto& attribute) { return SameName(attribute.first, name); });
    }
    // Made only for such a tag: most have a few attributes.
    if (!index_) index_.emplace(ByName{&attributes_});
    while (indexed_ < attributes_.size()) index_->insert(indexed_++);
    return index_->find(name) != index_->end();
  }

 private:
  static constexpr size_t kScanned = 16;
  // Orders positions in the attribute array by the names there; positions stay valid
  // while the array grows.
  struct ByName {
    using is_transparent = void;
    const XmlAttributes* attributes;
    std::string_view Name(size_t at) const { return (attributes->begin() + static_cast<std::ptrdiff_t>(at))->first; }
    std::string_view Name(std::string_view name) const { return name; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return Name(a) < Name(b);
    }
  };
  const XmlAttributes& attributes_;
  std::optional<std::set<size_t, ByName>> index_;
  size_t indexed_ = 0;
};

// The attribute sets that a document repeats tag after tag, found from the bytes of
// the plain tag that made them: a tag whose bytes after its name are the same, up to
// its closing, shares them at once without being read. Only sets that XmlNames shares
// are kept; tags are looked for by their first bytes, a few of them for each.
class RepeatedTags {
 public:
  explicit RepeatedTags(std::pmr::memory_resource* memory) {
    tags_.reserve(kSlots * kWays);
    for (size_t i = 0; i < kSlots * kWays; ++i) tags_.emplace_back(memory);
  }

  // With bytes those after a start tag's name: gives element the attributes of an
  // earlier tag of the same text, and sets tag to its text and closing; false when
  // there was none. preserve tells whether they hold xml:space="preserve".
  bool Take(std::string_view bytes, XmlPlainTag& tag, XmlElement& element, bool& preserve) {
    if (bytes.size() < kHeadBytes || !trial_.Worthwhile()) return false;
    trial_.CountLookup();
    const uint64_t head = WordAt<uint64_t>(bytes, 0);
    const Tag* ways = &tags_[Slot(head) * kWays];
    for (size_t way = 0; way < kWays; ++way) {
      const Tag& seen = ways[way];
      // The head and the last 8 bytes tell most tags apart before all bytes are compared.
      if (seen.size == 0 || seen.head != head || seen.size + 2 > bytes.size() ||
          seen.tail != WordAt<uint64_t>(bytes, seen.size - 8) ||
          std::memcmp(seen.bytes, bytes.data(), seen.size) != 0) {
        continue;
      }
      const char closing = bytes[seen.size];
      if (closing != '>' && (closing != '/' || bytes[seen.size + 1] != '>')) continue;
      tag.text = bytes.substr(0, seen.size);
      tag.empty = closing == '/';
      element.attributes = seen.attributes;
      preserve = seen.preserve;
      trial_.CountFound();
      return true;
    }
    trial_.CountMiss();
    return false;
  }

  // Keeps the attributes that tag gave element when they are shared.
  void Keep(const XmlPlainTag& tag, const XmlElement& element, bool preserve) {
    const std::string_view text = tag.text;
    if (text.size() < kHeadBytes || text.size() > kLongestText || !element.attributes.SharesItems() ||
        !trial_.Worthwhile()) {
      return;
    }
    const uint64_t head = WordAt<uint64_t>(text, 0);
    const size_t slot = Slot(head);
    // The ways of a slot are taken in turn.
    Tag& kept = tags_[slot * kWays + next_[slot]];
    next_[slot] = static_cast<uint8_t>((next_[slot] + 1) % kWays);
    kept.head = head;
    kept.tail = WordAt<uint64_t>(text, text.size() - 8);
    kept.size = text.size();
    std::memcpy(kept.bytes, text.data(), text.size());
    kept.attributes = element.attributes;
    kept.preserve = preserve;
  }

 private:
  static constexpr size_t kSlots = 32;
  static constexpr size_t kWays = 4;
  static constexpr size_t kHeadBytes = 8;
  static constexpr size_t kLongestText = 64;
  struct Tag {
    explicit Tag(std::pmr::memory_resource* memory) : attributes(memory) {}
    uint64_t head = 0;
    uint64_t tail = 0;
    // 0 for a way not taken yet; kept tags have kHeadBytes at least.
    size_t size = 0;
    char bytes[kLongestText];
    bool preserve = false;
    XmlAttributes attributes;
  };
  static size_t Slot(uint64_t head) { return static_cast<size_t>((head * 0x9E3779B97F4A7C15) >> 59) % kSlots; }
  std::vector<Tag> tags_;
  uint8_t next_[kSlots] = {};
  // A document whose tags rarely repeat (each with an id of its own) stops looking.
  XmlShareTrial<4096, 8> trial_;
};

// The attributes of a start tag as they are read, and the pieces of a value: kept from
// tag to tag, so that an element whose attributes another element already has, or a
// value that others share, takes no room of its own.
struct TagAttributes {
  explicit TagAttributes(XmlArena* memory)
      : arena(memory),
        read(memory),
        emptyValue{SharedEmptyXmlRep(memory)},
        gathered(std::pmr::polymorphic_allocator<char16_t>(memory)),
        repeated(memory) {}
  XmlArena* arena;
  // See FindLikeElements.
  const XmlElement* like[2] = {};
  XmlAttributes read;
  XmlSharedEmpty emptyValue;
  XmlText gathered;
  RepeatedTags repeated;
};

// The elements a new child of the element on top of the stack is likely named like,
// with attributes of the same names: its previous sibling or, nested, its parent, whose
// shared names are then taken without a look-up.
void FindLikeElements(const std::vector<XmlElement*>& gathered, const OpenElement& top, TagAttributes& tag) {
  // The child itself is gathered already.
  tag.like[0] = gathered.size() > top.firstChild + 1 ? gathered[gathered.size() - 2] : nullptr;
  tag.like[1] = top.element;
}

// name as a string shared with the name of one of the like elements that holds it, or
// with the document's other uses of it.
template <typename NameOf>
XmlString LikeName(std::string_view name, const TagAttributes& tag, XmlNames& names, NameOf nameOf) {
  for (const XmlElement* like : tag.like) {
    const XmlString* near = like != nullptr ? nameOf(*like) : nullptr;
    if (near == nullptr) continue;
    if (XmlRep* shared = near->SharedHeader(); shared != nullptr && SameName(*near, name)) {
      return XmlString::Sharing(shared);
    }
  }
  return names.Get(name);
}

// Makes value the gathered characters of an attribute value: a short one is looked up
// among the document's shared values, a long one takes over the gathered room.
void TakeGatheredValue(XmlNames& names, XmlText& gathered, XmlText& value) {
  if (gathered.size() > XmlNames::kLongestSharedValue) {
    value.swap(gathered);
  } else if (!names.ShareValue(gathered, value)) {
    value = gathered.view();
  }
}

// Whether a value of plain ASCII bytes is looked up among the shared ones.
bool SharesPlainValue(std::string_view plain, const XmlNames& names) {
  return plain.size() <= XmlNames::kLongestSharedValue && names.LooksUpValues();
}

// The same for a value of plain ASCII bytes, which read as themselves: one met lately
// is found from its bytes, without widening them first.
void TakePlainValue(std::string_view plain, XmlNames& names, XmlText& gathered, XmlText& value) {
  const bool shareable = SharesPlainValue(plain, names);
  if (shareable && names.ShareRecentAsciiValue(plain, value)) return;
  if (!shareable) {
    // Not to be shared: widened straight into room of its own.
    value.resize(plain.size());
    std::copy(plain.begin(), plain.end(), value.data());
    return;
  }
  gathered.resize(plain.size());
  std::copy(plain.begin(), plain.end(), gathered.data());
  TakeGatheredValue(names, gathered, value);
}

// Reads the pieces of an attribute value into value. Most values are short words, read
// whole without a token per piece.
void ReadValue(XmlTokenizer& tokens, XmlNames& names, XmlText& gathered, XmlText& value) {
  gathered.clear();
  const std::string_view plain = tokens.PlainAsciiValue(XmlNames::kLongestSharedValue);
  if (!plain.empty()) {
    TakePlainValue(plain, names, gathered, value);
    tokens.NextAfterPlainValue(plain.size());
    return;
  }
  while (tokens.Next(&gathered) == Kind::kText) {
  }
  TakeGatheredValue(names, gathered, value);
}

bool IsPreserveSetting(std::string_view name, const XmlText& value) {
  return SameName(name, "xml:space") && std::u16string_view(value) == u"preserve";
}

// Keeps the white space of the element on top of the stack from its start tag on.
void PreserveSpace(OpenElement& open, XmlTokenizer& tokens) {
  open.preserve = true;
  tokens.SetPreserve(true);
}

// Reads the attributes of the element on top of the stack up to the end of its start
// tag into tag.read (empty at first), appending them in document order. Returns false
// on failure; empty is set for "/>", and a text after it goes to parentText.
bool ReadUnorderedAttributes(XmlTokenizer& tokens, XmlNames& names, TagAttributes& tag, OpenElement& open,
                             bool& empty, XmlText* parentText) {
  auto& attributes = tag.read;
  AttributeIndex seen(attributes);
  for (;;) {
    switch (tokens.Kind()) {
      case Kind::kEmptyClose:
        tokens.Next(parentText);
        empty = true;
        return true;
      case Kind::kTagClose:
        // The element's first text follows, up to its first child or its end.
        tokens.NextAfterTexts(open.text);
        empty = false;
        return true;
      case Kind::kAttributeName: {
        if (seen.Contains(tokens.NameText())) return false;
        // A tag that fails here leaves the attribute out.
        attributes.AppendUnorderedShared(names.Get(tokens.NameText()), XmlText(tag.emptyValue));
        auto& [name, value] = *(attributes.end() - 1);
        if (tokens.NextInTag() != Kind::kAttributeValue) {
          attributes.erase(attributes.end() - 1);
          return false;
        }
        ReadValue(tokens, names, tag.gathered, value);
        if (IsPreserveSetting(name, value)) PreserveSpace(open, tokens);
        break;
      }
      default:
        return false;
    }
  }
}

// The attributes in order, also on failure, so that a partial tree keeps its invariant.
bool ReadAttributes(XmlTokenizer& tokens, XmlNames& names, TagAttributes& tag, OpenElement& open,
                    bool& empty, XmlText* parentText) {
  const bool ok = ReadUnorderedAttributes(tokens, names, tag, open, empty, parentText);
  tag.read.SortAppended();
  names.PlaceAttributes(tag.read, open.element->attributes);
  return ok;
}

// The room a value of size units takes carved with others (XmlText::TakeRoom): as much
// as the arena hands out for it alone, so that it may be freed alone.
size_t ValueRoomBytes(size_t size) { return XmlArena::PieceBytes(XmlStringRepBytes(size, sizeof(char16_t))); }

// The name of attribute i of a plain tag, shared with a like element's (LikeName): like
// elements mostly list the same names in the same order.
XmlString PlainAttributeName(const XmlPlainTag& plain, size_t i, const TagAttributes& tag, XmlNames& names) {
  auto nameOf = [i](const XmlElement& like) {
    return i < like.attributes.size() ? &(like.attributes.begin() + static_cast<std::ptrdiff_t>(i))->first : nullptr;
  };
  return LikeName(plain.names[i], tag, names, nameOf);
}

// Makes value, still empty, the bytes of a plain value in room carved for it. They are
// printable ASCII, which widens unit for byte.
void TakePlainValueRoom(std::string_view bytes, void* room, XmlText& value) {
  value.TakeRoom(room, bytes.size());
  [[maybe_unused]] const bool widened = WidenPlainAscii(bytes, value.data());
  assert(widened);
  value.SetFilled(bytes.size());
}

// Keeps the white space of the open element when attribute is xml:space="preserve".
void NoteSpacePreserved(const XmlAttributes::value_type& attribute, OpenElement& open, XmlTokenizer& tokens,
                        bool& setsPreserve) {
  if (!IsPreserveSetting(attribute.first, attribute.second)) return;
  setsPreserve = true;
  PreserveSpace(open, tokens);
}

// TakePlainAttributes for a tag of one attribute whose value no other element shares,
// as most are: made where it stays in the element, in room carved with its value's.
// False, with nothing taken, for any other tag.
bool TakeOnlyPlainAttribute(const XmlPlainTag& plain, XmlTokenizer& tokens, XmlNames& names, TagAttributes& tag,
                            OpenElement& open, bool& setsPreserve) {
  const std::string_view bytes = plain.values[0];
  XmlAttributes& placed = open.element->attributes;
  if (bytes.empty() || SharesPlainValue(bytes, names) || !placed.empty()) return false;
  const XmlArena::Pieces room =
      tag.arena->AllocateFreshPieces(XmlAttributes::RoomBytes(1), XmlStringRepBytes(bytes.size(), sizeof(char16_t)));
  placed.TakeRoom(room.first, 1);
  auto& attribute = placed.AppendUnorderedEmpty(tag.emptyValue);
  attribute.first = PlainAttributeName(plain, 0, tag, names);
  TakePlainValueRoom(bytes, room.second, attribute.second);
  NoteSpacePreserved(attribute, open, tokens, setsPreserve);
  return true;
}

// Takes the attributes of a plain start tag read ahead for the element on top of the
// stack (see ReadAttributes); false, with nothing taken, when a name comes twice: the
// tag is then read token by token, which fails where the second one stands.
// setsPreserve tells whether the tag has xml:space="preserve".
bool TakePlainAttributes(const XmlPlainTag& plain, XmlTokenizer& tokens, XmlNames& names, TagAttributes& tag,
                         OpenElement& open, bool& setsPreserve) {
  if (plain.count == 1 && TakeOnlyPlainAttribute(plain, tokens, names, tag, open, setsPreserve)) return true;
  for (size_t i = 1; i < plain.count; ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (SameName(plain.names[i], plain.names[j])) return false;
    }
  }
  auto& attributes = tag.read;
  // Room for exactly these: the array then goes into the element whole. The values that
  // are not to be shared get theirs in the same piece when it is small: most tags then
  // cost one carving of the arena.
  bool carved[XmlPlainTag::kMostAttributes] = {};
  char* room = nullptr;
  // A tag without attributes keeps the arena's empty header.
  if (attributes.capacity() == 0 && plain.count != 0) {
    size_t bytes = XmlAttributes::RoomBytes(plain.count);
    for (size_t i = 0; i < plain.count; ++i) {
      carved[i] = !plain.values[i].empty() && !SharesPlainValue(plain.values[i], names);
      if (carved[i]) bytes += ValueRoomBytes(plain.values[i].size());
    }
    if (bytes <= XmlArena::kSmallPieceBytes) room = static_cast<char*>(tag.arena->AllocateFreshPiece(bytes));
  }
  if (room != nullptr) {
    attributes.TakeRoom(room, plain.count);
    room += XmlAttributes::RoomBytes(plain.count);
  } else {
    std::fill(std::begin(carved), std::end(carved), false);
    attributes.reserve(plain.count);
  }
  for (size_t i = 0; i < plain.count; ++i) {
    attributes.AppendUnorderedShared(PlainAttributeName(plain, i, tag, names), XmlText(tag.emptyValue));
    auto& attribute = *(attributes.end() - 1);
    const std::string_view bytes = plain.values[i];
    if (carved[i]) {
      TakePlainValueRoom(bytes, room, attribute.second);
      room += ValueRoomBytes(bytes.size());
    } else if (!bytes.empty()) {
      tag.gathered.clear();
      TakePlainValue(bytes, names, tag.gathered, attribute.second);
    }
    NoteSpacePreserved(attribute, open, tokens, setsPreserve);
  }
  attributes.SortAppended();
  // A value of its own means no other element has the same set: the room carved for it
  // goes to the element whole, without a look for one to share.
  XmlAttributes& placed = open.element->attributes;
  if (std::find(std::begin(carved), std::end(carved), true) != std::end(carved) && placed.empty()) {
    placed.swap(attributes);
  } else {
    names.PlaceAttributes(attributes, placed);
  }
  return true;
}

// Takes the attributes of the start tag of the element on top of the stack from an
// earlier tag of the same bytes, or reads them when the tag is plain
// (TakePlainAttributes); plain then holds the tag. False when neither is so.
bool TakeRepeatedOrPlainAttributes(XmlPlainTag& plain, XmlTokenizer& tokens, XmlNames& names, TagAttributes& tag,
                                   OpenElement& open) {
  bool preserve = false;
  if (tag.repeated.Take(tokens.BytesAfterName(), plain, *open.element, preserve)) {
    if (preserve) PreserveSpace(open, tokens);
    return true;
  }
  if (!tokens.ReadPlainTag(plain) || !TakePlainAttributes(plain, tokens, names, tag, open, preserve)) return false;
  tag.repeated.Keep(plain, *open.element, preserve);
  return true;
}

// Places what was gathered for the element on top of the stack, whose texts are
// complete now. Texts that other elements have as well are shared, and the gathered
// ones, which own nothing then, are dropped.
void PlaceChildren(std::vector<OpenElement>& open, GatheredChildren& gathered, XmlNames& names) {
  OpenElement& top = open.back();
  XmlElement& element = *top.element;
  XmlRep** like = &gathered.likeTexts[open.size()];
  if (gathered.children.size() == top.firstChild) {
    // Most elements hold no children: their one text is placed straight from top.
    if (top.text.empty()) return;
    if (XmlRep* shared = names.SharedTexts(&top.text, 1, like)) return element.texts.UseShared(shared);
    PlaceGatheredChildren(element, nullptr, 0, &top.text);
    return;
  }
  gathered.texts.emplace_back(gathered.empty).swap(top.text);
  const size_t count = gathered.children.size() - top.firstChild;
  XmlText* texts = gathered.texts.data() + top.firstText;
  XmlRep* shared = names.SharedTexts(texts, count + 1, like);
  PlaceGatheredChildren(element, gathered.children.data() + top.firstChild, count, shared ? nullptr : texts);
  if (shared != nullptr) element.texts.UseShared(shared);
  gathered.children.resize(top.firstChild);
  gathered.texts.resize(top.firstText);
}

// Reads the first text of the element on top of the stack, just after its start tag.
void ReadFirstText(std::vector<OpenElement>& open, XmlTokenizer& tokens, GatheredChildren& gathered,
                   XmlNames& names) {
  XmlText& text = open.back().text;
  XmlRep*& like = gathered.likeFirstTexts[open.size()];
  names.ExpectText(like);
  tokens.NextAfterTexts(text);
  if (XmlRep* shared = text.SharedHeader()) like = shared;
}

// Ends the element on top of the stack, whose children are placed.
void CloseElement(std::vector<OpenElement>& open, XmlTokenizer& tokens) {
  open.pop_back();
  if (!open.empty()) tokens.SetPreserve(open.back().preserve);
}

// The last text of the element below the top of the stack, where the text after the
// top element's end goes; null below the root.
XmlText* ParentText(std::vector<OpenElement>& open) {
  return open.size() < 2 ? nullptr : &open[open.size() - 2].text;
}

// A reader that stops early places what it gathered, so that the partial tree holds
// everything read so far.
void PlaceAll(std::vector<OpenElement>& open, GatheredChildren& gathered, XmlNames& names) {
  for (; !open.empty(); open.pop_back()) PlaceChildren(open, gathered, names);
}

// Parses the root element, whose start-tag name is the current token's, and its
// content. Elements are kept on an explicit stack, so nesting costs no call depth.
bool ReadOpenElements(XmlTokenizer& tokens, std::vector<OpenElement>& open, GatheredChildren& gathered,
                      XmlNames& names, TagAttributes& tag, XmlReadStatus& status) {
  tokens.Next();
  bool inTag = true;
  XmlPlainTag plainTag;
  while (!open.empty()) {
    OpenElement& top = open.back();
    if (inTag) {
      bool emptyTag = false;
      if (!ReadAttributes(tokens, names, tag, top, emptyTag, ParentText(open))) return false;
      inTag = false;
      if (emptyTag) {
        PlaceChildren(open, gathered, names);
        CloseElement(open, tokens);
      }
      continue;
    }
    switch (tokens.Kind()) {
      case Kind::kEndTag:
        if (!SameName(tokens.NameText(), top.element->name)) return false;
        if (tokens.NextInTag() != Kind::kTagClose) return false;
        PlaceChildren(open, gathered, names);
        // The token after the end tag is still read with this element's setting.
        tokens.Next(ParentText(open));
        CloseElement(open, tokens);
        break;
      case Kind::kStartTag: {
        if (open.size() >= kMaxXmlDepth) {
          status = XmlReadStatus::kTooDeep;
          return false;
        }
        XmlElement* child = NewUnplacedChildElement(*top.element);
        gathered.children.push_back(child);
        // Texts change places with empty ones: no look-up of the empty header.
        gathered.texts.emplace_back(gathered.empty).swap(top.text);
        FindLikeElements(gathered.children, top, tag);
        child->name = LikeName(tokens.NameText(), tag, names, [](const XmlElement& like) { return &like.name; });
        const bool preserve = top.preserve;
        open.push_back({child, preserve, gathered.children.size(), gathered.texts.size(), XmlText(gathered.empty)});
        if (TakeRepeatedOrPlainAttributes(plainTag, tokens, names, tag, open.back())) {
          tokens.PassPlainTag(plainTag);
          if (!plainTag.empty) {
            ReadFirstText(open, tokens, gathered, names);
            break;
          }
          // The token after "/>" is still read with this element's setting.
          tokens.Next(ParentText(open));
          PlaceChildren(open, gathered, names);
          CloseElement(open, tokens);
          break;
        }
        tokens.NextInTag();
        inTag = true;
        break;
      }
      case Kind::kText:
        // After a child: its characters are in the element's last text already.
        tokens.NextAfterTexts(top.text);
        break;
      default:
        return false;
    }
  }
  return true;
}

bool ReadElementTree(XmlTokenizer& tokens, XmlElement& root, XmlReadStatus& status) {
  std::pmr::memory_resource* memory = root.texts.get_allocator().resource();
  std::vector<OpenElement> open;
  GatheredChildren gathered{{}, {}, XmlSharedEmpty{SharedEmptyXmlRep(memory)}};
  open.push_back({&root, false, 0, 0, XmlText(gathered.empty)});
  XmlNames names(memory);
  // names goes when this returns, also by a throw, so the tokenizer stops sharing then.
  struct SharedTexts {
    XmlTokenizer& tokens;
    ~SharedTexts() { tokens.ShareShortTextsWith(nullptr); }
  } sharedTexts{tokens};
  tokens.ShareShortTextsWith(&names);
  // The text reader makes every tree in an arena of its own (NewDocumentRoot).
  TagAttributes tag(static_cast<XmlArena*>(memory));
  if (ReadOpenElements(tokens, open, gathered, names, tag, status)) return true;
  PlaceAll(open, gathered, names);
  return false;
}

bool ReadTextDocument(XmlTokenizer& tokens, std::unique_ptr<XmlElement>& root, i_file& input,
                      XmlReadStatus& status) {
  root = NewDocumentRoot(tokens.NameText());
  tokens.ShareBlanksIn(root->texts.get_allocator().resource());
  if (!ReadElementTree(tokens, *root, status)) return false;
  // White space after a root that preserves it came through as text: it is still
  // only the space after the document.
  if (tokens.Kind() == Kind::kText && tokens.TextIsPreservedSpace()) {
    tokens.SetPreserve(false);
    tokens.Next();
  }
  return tokens.Kind() == Kind::kEnd;
}

}  // namespace

bool ParseXmlDocument(std::unique_ptr<XmlElement>& root, i_file& input, uint64_t& line,
                      uint64_t& column, XmlReadStatus* status) {
  root.reset();
  XmlTokenizer tokens(input);
  XmlReadStatus reason = XmlReadStatus::kMalformed;
  bool ok = false;
  switch (tokens.Next()) {
    case Kind::kStartTag:
      // A document too large for the memory left is refused, never thrown at the caller.
      try {
        ok = ReadTextDocument(tokens, root, input, reason);
      } catch (const std::bad_alloc&) {
        ok = false;
        reason = XmlReadStatus::kTooLarge;
      }
      break;
    case Kind::kBinaryMagic: {
      binary_reader builder(root);
      ok = ReadBinaryXml(builder, input, &reason);
      // A binary document without a root element holds nothing to use.
      if (ok && !root) {
        ok = false;
        reason = XmlReadStatus::kBadBinary;
      }
      break;
    }
    default:
      break;
  }
  if (tokens.TooLarge()) {
    ok = false;
    reason = XmlReadStatus::kTooLarge;
  } else if (input.ErrorPending()) {
    ok = false;
    reason = XmlReadStatus::kInputError;
  }
  line = tokens.Line();
  column = tokens.Column() + 1;
  if (status) *status = ok ? XmlReadStatus::kOk : reason;
  return ok;
}

}  // namespace Common
