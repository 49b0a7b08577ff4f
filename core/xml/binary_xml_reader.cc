// Decoding binary XML, versions 1 and 2, into reports to a consumer, and building the
// tree from them. Each decoder's body is made for the kind of sink it feeds, so that
// building a tree costs no virtual call per item.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/include/file/file.h"
#include "core/xml/binary_input.h"
#include "core/xml/binary_xml.h"
#include "core/xml/xml_arena.h"
#include "core/xml/xml_utf8.h"

namespace Common {

namespace {

// Room made from counts before the input backs them: an element that fails before
// its attributes or children arrive wastes no more than this.
constexpr size_t kReservedAttributes = 255;
constexpr size_t kReservedTexts = 65;
// Nor more than the bytes at hand can hold: an attribute takes at least a name number
// and a length, a child at least a name number, two counts and a text length, and the
// text after it a length.
constexpr size_t kLeastAttributeBytes = 2;
constexpr size_t kLeastChildBytes = 5;

constexpr uint64_t kNameExpansion = 16;
constexpr uint64_t kNameAllowance = uint64_t{1} << 20;

// A text's room is made before its bytes arrive only up to this many units; beyond
// that it grows with them.
constexpr size_t kReservedTextUnits = size_t{1} << 20;

// A block is found by its first bytes, which the attributes of different elements
// mostly differ in.
constexpr size_t kKeyBytes = 8;
constexpr int kRepeatSlotBits = 8;

// The kKeyBytes bytes at bytes as one word.
uint64_t LoadWord(const char* bytes) {
  static_assert(sizeof(uint64_t) == kKeyBytes);
  uint64_t word = 0;
  std::memcpy(&word, bytes, kKeyBytes);
  return word;
}

// The top bits of the product, which every byte of the key reaches.
size_t RepeatSlot(std::string_view unread) {
  return static_cast<size_t>((LoadWord(unread.data()) * 0x9E3779B97F4A7C15) >> (64 - kRepeatSlotBits));
}

// Whether the size bytes at a and b agree, both holding at least kKeyBytes readable
// bytes even when size is fewer. Blocks are a few words long: compared a word at a
// time in place, without a call, the last word overlapping the one before it.
bool SameBlock(const char* a, const char* b, size_t size) {
  if (size < kKeyBytes) {
    const uint64_t differ = LoadWord(a) ^ LoadWord(b);
    return (differ & ((uint64_t{1} << (8 * size)) - 1)) == 0;
  }
  for (size_t at = 0; at + kKeyBytes < size; at += kKeyBytes) {
    if (LoadWord(a + at) != LoadWord(b + at)) return false;
  }
  return LoadWord(a + size - kKeyBytes) == LoadWord(b + size - kKeyBytes);
}

// Texts and values of this many bytes or fewer are tried as plain ASCII first.
constexpr size_t kPlainTextBytes = 64;

// Decodes a text whose bytes are all at hand into text, which is empty: short texts of
// registry-like documents are mostly plain ASCII, which takes one pass and room of
// exactly its size.
void DecodeWhole(std::string_view bytes, XmlText& text) {
  if (bytes.size() <= kPlainTextBytes) {
    text.resize(bytes.size());
    if (WidenPlainAscii(bytes, text.data())) return;
    text.clear();
  }
  BinaryXmlTextDecoder().Append(bytes, true, text);
}

// Hands the decoder's reports to an xml_reader_interface.
class ReportingSink {
 public:
  explicit ReportingSink(xml_reader_interface& consumer) : consumer_(consumer) {}

  using Name = XmlString;
  Name NewName(std::string_view bytes) { return Name(bytes); }
  // A consumer is handed a name per reference and may keep a copy of each.
  static bool CopiedPerUse(const Name&) { return true; }

  void StartElement(const Name& name) { consumer_.OnStartElement(name); }
  void EndElement() { consumer_.OnEndElement(); }
  // Every attribute is reported, repeated or not.
  static bool LooksForRepeats() { return false; }
  size_t RepeatedAttributes(std::string_view) { return 0; }
  void NoteAttributes(std::string_view, size_t) {}
  void AttributeCount(size_t) {}
  void TextCount(size_t) {}
  void Attribute(const Name& name, std::string_view value) {
    DecodeBinaryXmlText(value, value_);
    consumer_.OnAttribute(name, value_);
  }
  void OnlyAttribute(const Name& name, std::string_view value) { Attribute(name, value); }
  void EndAttributes() {}
  XmlText& Text() { return text_; }
  void EndText() {
    consumer_.OnText(text_);
    text_.clear();
  }
  void WholeText(std::string_view bytes) {
    DecodeWhole(bytes, text_);
    EndText();
  }
  void Data(std::string_view data) { consumer_.OnData(data); }

 private:
  xml_reader_interface& consumer_;
  XmlText text_;
  // The attribute value last decoded, its room kept for the next.
  std::u16string value_;
};

// The body of both decoders for one kind of sink: VersionOneElement and
// VersionTwoElement each decode one element with its subtree.
template <typename Sink>
class BinaryXmlDecoder {
 public:
  BinaryXmlDecoder(BinaryXmlInput& input, BinaryXmlNameTable& names, Sink& sink)
      : input_(input), names_(names), sink_(sink) {}

  bool VersionOneElement();
  bool VersionTwoElement();

 private:
  using Name = typename Sink::Name;

  // Reads a name reference (its number already read): the table entry, or the length
  // and bytes of a new entry. Null when the input ends or is corrupt, or when names
  // copied per use would outgrow the input. Nearly every reference is to a known name
  // that is not copied, which is found inline.
  const Name* CompleteName(uint32_t number) {
    if (number < names_.CountInOrder()) [[likely]] {
      if (const Name& name = names_.InOrder(number); !Sink::CopiedPerUse(name)) return &name;
    }
    return CompleteOtherName(number, names_.Find(number));
  }
  // The rest of CompleteName, given what the table holds for number.
  const Name* CompleteOtherName(uint32_t number, const Name* name);
  // The attributes of the element just started, read by readAll unless the sink takes
  // them whole as a block it has met before; a block whose names were all known before
  // it is noted to the sink for that.
  template <typename ReadAll>
  bool ReadAttributes(ReadAll readAll);
  // Completes the element's name and starts it, unless that would nest deeper than
  // kMaxXmlDepth.
  bool StartElement(uint32_t number);
  // An attribute value of length bytes; only when it is the element's one attribute.
  bool ReadAttributeValue(const Name& name, uint32_t length, bool only = false);
  // A version 1 attribute: its name number, name, length and value.
  bool ReadVersionOneAttribute(bool only) {
    uint32_t number = 0;
    uint32_t length = 0;
    const Name* name = nullptr;
    return input_.ReadNumber(number) && (name = CompleteName(number)) != nullptr && input_.ReadNumber(length) &&
           ReadAttributeValue(*name, length, only);
  }
  // A text of length bytes. Most texts are empty, or short and at hand: taken whole,
  // then shared or decoded at once into room of their length, without a call.
  bool ReadText(uint32_t length) {
    if (length == 0) {
      sink_.EndText();
      return true;
    }
    if (input_.Buffered() < length) return ReadTextInPieces(length);
    std::string_view bytes;
    input_.ReadBytes(length, bytes);
    sink_.WholeText(bytes);
    return true;
  }
  // The rest: a text decoded into the sink's text piece by piece as the bytes arrive,
  // so that a long text is never gathered whole first.
  [[gnu::noinline]] bool ReadTextInPieces(uint32_t length);
  bool ReadCountedText() {
    uint32_t length = 0;
    return input_.ReadNumber(length) && ReadText(length);
  }

  BinaryXmlInput& input_;
  BinaryXmlNameTable& names_;
  Sink& sink_;
  // Elements open at the moment; decoding stops beyond kMaxXmlDepth.
  size_t depth_ = 0;
  // Cleared by a name that is defined or copied for its use: the bytes of the attributes
  // read since it was set then do not stand for the same attributes when they come again.
  bool namesKnown_ = true;
};

template <typename Sink>
const typename Sink::Name* BinaryXmlDecoder<Sink>::CompleteOtherName(uint32_t number, const Name* name) {
  if (name == nullptr) {
    namesKnown_ = false;
    uint32_t length = 0;
    std::string_view bytes;
    if (!input_.ReadNumber(length) || !input_.ReadBytes(length, bytes)) return nullptr;
    name = &names_.Add(number, sink_.NewName(bytes));
  }
  if (!Sink::CopiedPerUse(*name)) return name;
  namesKnown_ = false;
  names_.copiedBytes += name->size();
  if (names_.copiedBytes > kNameExpansion * input_.Consumed() + kNameAllowance) {
    input_.Fail(XmlReadStatus::kTooLarge);
    return nullptr;
  }
  return name;
}

template <typename Sink>
template <typename ReadAll>
bool BinaryXmlDecoder<Sink>::ReadAttributes(ReadAll readAll) {
  if (!sink_.LooksForRepeats()) {
    if (!readAll()) return false;
    sink_.EndAttributes();
    return true;
  }
  const std::string_view unread = input_.Unread();
  if (const size_t repeated = sink_.RepeatedAttributes(unread)) {
    input_.Skip(repeated);
    return true;
  }
  const uint64_t pulls = input_.Pulls();
  const uint64_t start = input_.Consumed();
  namesKnown_ = true;
  if (!readAll()) return false;
  sink_.EndAttributes();
  // The bytes are noted only while they are still where they were read.
  if (namesKnown_ && input_.Pulls() == pulls) sink_.NoteAttributes(unread, input_.Consumed() - start);
  return true;
}

template <typename Sink>
bool BinaryXmlDecoder<Sink>::StartElement(uint32_t number) {
  if (depth_ >= kMaxXmlDepth) {
    input_.Fail(XmlReadStatus::kTooDeep);
    return false;
  }
  const Name* name = CompleteName(number);
  if (name == nullptr) return false;
  sink_.StartElement(*name);
  ++depth_;
  return true;
}

template <typename Sink>
bool BinaryXmlDecoder<Sink>::ReadAttributeValue(const Name& name, uint32_t length, bool only) {
  std::string_view bytes;
  if (!input_.ReadBytes(length, bytes)) return false;
  if (only) sink_.OnlyAttribute(name, bytes);
  else sink_.Attribute(name, bytes);
  return true;
}

template <typename Sink>
bool BinaryXmlDecoder<Sink>::ReadTextInPieces(uint32_t length) {
  XmlText& text = sink_.Text();
  BinaryXmlTextDecoder decoder;
  if (!input_.Admit(length)) return false;
  text.reserve(std::min<size_t>(length, kReservedTextUnits));
  while (length != 0) {
    // Four bytes hold any sequence, so every piece but the last makes progress.
    std::string_view piece;
    if (!input_.Peek(std::min<size_t>(length, 4), piece)) {
      // A text cut short is left out, as a text that never came.
      text.clear();
      return false;
    }
    if (piece.size() > length) piece = piece.substr(0, length);
    // The room grows with the bytes that arrived, never beyond the length.
    const size_t needed = text.size() + piece.size();
    if (needed > text.capacity()) {
      text.reserve(std::min<size_t>(text.size() + length, std::max(needed, 2 * text.capacity())));
    }
    const size_t used = decoder.Append(piece, piece.size() == length, text);
    input_.Skip(used);
    length -= static_cast<uint32_t>(used);
  }
  sink_.EndText();
  return true;
}

template <typename Sink>
bool BinaryXmlDecoder<Sink>::VersionOneElement() {
  uint32_t number = 0;
  if (!input_.ReadNumber(number) || !StartElement(number)) return false;

  // Kept inline: made a call of its own, reading the attributes costs more than the
  // rest of an element.
  const bool attributesRead = ReadAttributes([&]() __attribute__((always_inline)) {
    uint8_t attributeCount = 0;
    if (!input_.ReadByte(attributeCount)) return false;
    // Most elements with attributes have one, for which no room is made ahead.
    if (attributeCount == 1) return ReadVersionOneAttribute(true);
    sink_.AttributeCount(std::min<size_t>(attributeCount, input_.Buffered() / kLeastAttributeBytes));
    for (unsigned i = 0; i < attributeCount; ++i) {
      if (!ReadVersionOneAttribute(false)) return false;
    }
    return true;
  });
  if (!attributesRead) return false;

  uint32_t textCount = 0;
  if (!input_.ReadNumber(textCount)) return false;
  // Every element has at least one text; a count of 0 leaves no valid reading.
  if (textCount == 0) {
    input_.Fail(XmlReadStatus::kBadBinary);
    return false;
  }
  // No division for a count the bytes at hand can hold, which is nearly every one.
  const size_t buffered = input_.Buffered();
  sink_.TextCount(size_t{textCount - 1} * kLeastChildBytes <= buffered ? textCount : 1 + buffered / kLeastChildBytes);
  if (!ReadCountedText()) return false;
  for (uint32_t i = 1; i < textCount; ++i) {
    if (!VersionOneElement() || !ReadCountedText()) return false;
  }
  sink_.EndElement();
  --depth_;
  return true;
}

template <typename Sink>
bool BinaryXmlDecoder<Sink>::VersionTwoElement() {
  uint32_t number = 0;
  if (!input_.ReadNumber(number) || number == 0 || !StartElement(number)) return false;

  uint32_t value = 0;
  const bool attributesRead = ReadAttributes([&]() __attribute__((always_inline)) {
    if (!input_.ReadNumber(number)) return false;
    while (number != 0) {
      const Name* name = CompleteName(number);
      if (name == nullptr || !input_.ReadNumber(value) || !ReadAttributeValue(*name, value / 2) ||
          !input_.ReadNumber(number)) {
        return false;
      }
    }
    return true;
  });
  if (!attributesRead) return false;

  do {
    if (!input_.ReadNumber(value)) return false;
    if (value & 1) {
      std::string_view data;
      if (!input_.ReadBytes(value / 2, data)) return false;
      sink_.Data(data);
    } else if (!ReadText(value / 2)) {
      return false;
    }
  } while (VersionTwoElement());
  if (!input_.Ok()) return false;
  sink_.EndElement();
  --depth_;
  return true;
}

}  // namespace

const XmlString* BinaryXmlNameTable::FindOther(uint32_t number) const {
  auto known = others_.find(number);
  return known == others_.end() ? nullptr : &known->second;
}

const XmlString& BinaryXmlNameTable::Add(uint32_t number, XmlString name) {
  if (number == numberedInOrder_.size()) {
    const XmlString& added = numberedInOrder_.emplace_back(std::move(name));
    inOrder_ = numberedInOrder_.size();
    return added;
  }
  return others_.emplace(number, std::move(name)).first->second;
}

bool xml_reader_binary_old::Parse() {
  if (builder_ != nullptr) return BinaryXmlDecoder(input_, names_, *builder_).VersionOneElement();
  ReportingSink sink(consumer_);
  return BinaryXmlDecoder(input_, names_, sink).VersionOneElement();
}

bool xml_reader_binary_new::Parse() {
  if (builder_ != nullptr) return BinaryXmlDecoder(input_, names_, *builder_).VersionTwoElement();
  ReportingSink sink(consumer_);
  return BinaryXmlDecoder(input_, names_, sink).VersionTwoElement();
}

void binary_reader::NewRoot() {
  root_ = NewDocumentRoot(std::string_view());
  memory_ = root_->texts.get_allocator().resource();
  // A document's root always has an arena of its own.
  arena_ = static_cast<XmlArena*>(memory_);
  names_.SetMemory(memory_);
  empty_ = XmlSharedEmpty{SharedEmptyXmlRep(memory_)};
  // Made while the tree of its old memory, if any, still lives.
  read_.emplace(memory_);
  value_.emplace(XmlText::allocator_type(memory_));
  // Each made in place: a copy of an empty set would be one of the heap.
  repeated_.clear();
  for (size_t slot = 0; slot < size_t{1} << kRepeatSlotBits; ++slot) {
    repeated_.push_back({0, {}, XmlAttributes(empty_)});
  }
  repeatTrial_ = {};
  // The arrays of the last document went with its arena.
  likeTexts_.assign(kMaxXmlDepth + 1, nullptr);
  direct_ = nullptr;
  directRoom_ = 0;
}

XmlString binary_reader::NewName(std::string_view bytes) {
  if (empty_.rep == nullptr) NewRoot();
  return names_.Get(bytes);
}

void binary_reader::StartElement(const XmlString& name) {
  if (open_.empty()) {
    holder_ = std::move(root_);
    holder_->name = name;
    open_.push_back({holder_.get(), 0, 0});
    return;
  }
  const Open& parent = open_.back();
  XmlElement* child = NewArenaChildElement(*parent.element, Carve(sizeof(XmlElement)), empty_,
                                           XmlSharedEmpty{arena_->OneEmptyTextRep()}, !SharesLikeTexts(parent));
  PlaceName(name, child->name);
  open_.push_back({child, 0, 0});
}

// Room made before the items come lets each be made in place: an array that grows as
// it takes an item makes the item aside first and moves it.
void binary_reader::AttributeCount(size_t count) {
  if (count == 0) return;
  count = std::min(count, kReservedAttributes);
  if (!names_.LooksUpValues()) {
    direct_ = open_.back().element;
    directRoom_ = count;
    return;
  }
  if (count <= read_->capacity()) return;
  // Room the last element took over is carved anew; room of its own that is too small
  // grows.
  if (read_->capacity() != 0) return read_->reserve(count);
  read_->TakeRoom(Carve(XmlAttributes::RoomBytes(count)), count);
}

void binary_reader::TextCount(size_t count) {
  if (count < 2) return;
  Open& open = open_.back();
  XmlElement& element = *open.element;
  count = std::min(count, kReservedTexts);
  using Children = decltype(element.children);
  // The count of agreed texts is 0 since the element started.
  if (XmlRep* like = likeTexts_[open_.size() - 1]; like != nullptr && like->size == count) {
    element.texts.UseShared(like);
    open.shared = static_cast<uint32_t>(count);
    return element.children.TakeRoom(Carve(Children::RoomBytes(count - 1)), count - 1);
  }
  const XmlArena::Pieces room =
      arena_->AllocateFreshPieces(XmlArray<XmlText>::RoomBytes(count), Children::RoomBytes(count - 1));
  OwnTexts(element, room.first, count);
  element.children.TakeRoom(room.second, count - 1);
}

void binary_reader::OwnTexts(XmlElement& element, void* room, size_t capacity) {
  element.texts.TakeRoom(room, capacity);
  element.texts.emplace_back(empty_);
}

void binary_reader::OwnAgreedTexts(Open& open) {
  XmlArray<XmlText>& texts = open.element->texts;
  // The shared items stay with the arena once the array lets go of them.
  const XmlText* like = std::as_const(texts).data();
  const size_t agreed = open.agreed;
  const size_t count = open.element->children.size() + 1;
  const size_t capacity = std::max(count, texts.size());
  texts.TakeRoom(Carve(XmlArray<XmlText>::RoomBytes(capacity)), capacity);
  for (size_t i = 0; i < agreed; ++i) texts.emplace_back(like[i]);
  while (texts.size() < count) texts.emplace_back(empty_);
  open.shared = 0;
}

void* binary_reader::Carve(size_t bytes) { return arena_->AllocateFreshPiece(bytes); }

void binary_reader::DecodeCarved(std::string_view bytes, XmlText& text) {
  DecodeInto(bytes, text, Carve(XmlStringRepBytes(bytes.size(), sizeof(char16_t))));
}

void binary_reader::DecodeInto(std::string_view bytes, XmlText& text, void* room) {
  // A text decodes to no more units than it has bytes.
  text.TakeRoom(room, bytes.size());
  if (bytes.size() <= kPlainTextBytes && WidenPlainAscii(bytes, text.data())) return text.SetFilled(bytes.size());
  BinaryXmlTextDecoder().Append(bytes, true, text);
}

void binary_reader::PlaceWholeText(XmlElement& element, std::string_view bytes) {
  const bool ownsTexts = element.texts.capacity() != 0;
  const size_t arrayBytes = XmlArray<XmlText>::RoomBytes(1);
  XmlText shared(empty_);
  if (names_.ShareAsciiText(bytes, shared)) {
    if (!ownsTexts) OwnTexts(element, Carve(arrayBytes), 1);
    element.texts.back().swap(shared);
    return;
  }
  const size_t textBytes = XmlStringRepBytes(bytes.size(), sizeof(char16_t));
  if (ownsTexts) return DecodeInto(bytes, element.texts.back(), Carve(textBytes));
  // The one text of an element without children: its array and characters carved
  // together.
  const XmlArena::Pieces room = arena_->AllocateFreshPieces(arrayBytes, textBytes);
  OwnTexts(element, room.first, 1);
  DecodeInto(bytes, element.texts.back(), room.second);
}

void binary_reader::Attribute(const XmlString& name, std::string_view value) {
  if (directRoom_ != 0) return PlaceFirstAttribute(direct_->attributes, std::exchange(directRoom_, 0), name, value);
  XmlAttributes& read = direct_ != nullptr ? direct_->attributes : *read_;
  // Made empty in place and filled there: no string of the attribute is moved.
  auto& [placedName, placedValue] = read.AppendUnorderedEmpty(empty_);
  PlaceName(name, placedName);
  DecodeValue(value, placedValue);
}

void binary_reader::OnlyAttribute(const XmlString& name, std::string_view value) {
  if (names_.LooksUpValues()) {
    AttributeCount(1);
    return Attribute(name, value);
  }
  // Placed straight into the element, without the direct element's state.
  PlaceFirstAttribute(open_.back().element->attributes, 1, name, value);
}

void binary_reader::PlaceFirstAttribute(XmlAttributes& attributes, size_t count, const XmlString& name,
                                        std::string_view value) {
  void* valueRoom = TakeAttributeRoom(attributes, count, value.size());
  auto& [placedName, placedValue] = attributes.AppendUnorderedEmpty(empty_);
  PlaceName(name, placedName);
  if (valueRoom != nullptr) DecodeInto(value, placedValue, valueRoom);
}

void* binary_reader::TakeAttributeRoom(XmlAttributes& attributes, size_t count, size_t valueBytes) {
  const size_t arrayBytes = XmlAttributes::RoomBytes(count);
  const XmlArena::Pieces pieces =
      valueBytes == 0 ? XmlArena::Pieces{Carve(arrayBytes), nullptr}
                      : arena_->AllocateFreshPieces(arrayBytes, XmlStringRepBytes(valueBytes, sizeof(char16_t)));
  attributes.TakeRoom(pieces.first, count);
  return pieces.second;
}

void binary_reader::DecodeValue(std::string_view bytes, XmlText& value) {
  if (bytes.empty()) return;
  // A document that shares no more values has each decoded straight into place.
  if (!names_.LooksUpValues()) return DecodeCarved(bytes, value);
  // A value decodes to no more units than it has bytes.
  if (bytes.size() > XmlNames::kLongestSharedValue) {
    DecodeCarved(bytes, value);
    if (value.size() > XmlNames::kLongestSharedValue) return;
    // Short after all (letters of several bytes): looked up like the others, and
    // handed back when it is not shared.
    value_->swap(value);
    if (!names_.ShareValue(*value_, value)) value.swap(*value_);
    return;
  }
  value_->clear();
  DecodeWhole(bytes, *value_);
  // A value that a zero byte ends at once stays empty.
  if (value_->empty() || names_.ShareValue(*value_, value)) return;
  value.TakeRoomFor(Carve(XmlStringRepBytes(value_->size(), sizeof(char16_t))), value_->begin(), value_->end());
}

void binary_reader::EndAttributes() {
  if (direct_ == nullptr) return PlaceAttributes(*open_.back().element);
  direct_->attributes.SortAppended();
  direct_ = nullptr;
  directRoom_ = 0;
}

size_t binary_reader::RepeatedAttributes(std::string_view unread) {
  if (unread.size() < kKeyBytes) return 0;
  repeatTrial_.CountLookup();
  const RepeatedBlock& block = repeated_[RepeatSlot(unread)];
  if (block.size == 0 || block.size > unread.size() || !SameBlock(block.bytes, unread.data(), block.size)) {
    repeatTrial_.CountMiss();
    return 0;
  }
  repeatTrial_.CountFound();
  open_.back().element->attributes.ShareItemsOf(block.attributes);
  return block.size;
}

void binary_reader::NoteAttributes(std::string_view unread, size_t size) {
  const XmlAttributes& attributes = open_.back().element->attributes;
  // Blocks without attributes save nothing, long ones are rarely repeated, and most
  // sets met only once (a key's own name) are never met again: noted, they would push
  // out blocks that do come again.
  if (!std::exchange(setMetBefore_, false) || !attributes.SharesItems() || size > kRepeatedBlockBytes ||
      unread.size() < kKeyBytes) {
    return;
  }
  RepeatedBlock& block = repeated_[RepeatSlot(unread)];
  block.size = static_cast<uint32_t>(size);
  std::memcpy(block.bytes, unread.data(), size);
  block.attributes = attributes;
}

void binary_reader::EndElement() {
  XmlArray<XmlText>& texts = open_.back().element->texts;
  const size_t depth = open_.size() - 1;
  open_.pop_back();
  // An element that shared the like texts throughout keeps them; one with several texts
  // of its own becomes the like element of its depth. Reports from elsewhere may nest
  // deeper than the decoders let a document go.
  if (texts.capacity() == 0 || texts.empty() || std::as_const(texts).front().capacity() != 0) return;
  if (texts.size() == 1 || depth >= likeTexts_.size()) return names_.ShareTexts(texts);
  XmlRep* shared = names_.SharedTexts(std::as_const(texts).data(), texts.size(), &likeTexts_[depth]);
  likeTexts_[depth] = shared;
  if (shared != nullptr) texts.UseShared(shared);
}

void binary_reader::PlaceGatheredAttributes(XmlElement& element) {
  read_->SortAppended();
  if (element.attributes.empty()) {
    setMetBefore_ = names_.PlaceAttributes(*read_, element.attributes);
    return;
  }
  // Reported to an element whose earlier ones are in place already: the first value of
  // a name stays.
  for (const auto& [name, value] : std::as_const(*read_)) element.attributes.emplace(name, value);
  read_->clear();
}

void binary_reader::OrderAttributes() {
  if (unordered_ == nullptr) return;
  PlaceAttributes(*unordered_);
  unordered_ = nullptr;
}

void binary_reader::OnEndDocument() {
  // Elements whose reading stopped keep the texts read, not all those they shared.
  for (Open& open : open_) {
    if (SharesLikeTexts(open)) OwnAgreedTexts(open);
  }
  OrderAttributes();
  if (direct_ != nullptr) EndAttributes();
  if (read_ && !open_.empty()) PlaceAttributes(*open_.back().element);
  // Nothing the reader keeps refers into the document's arena past its end, so the
  // reader may outlive the tree, and the tree the next document's reading.
  repeated_.clear();
  read_.reset();
  value_.reset();
}

void binary_reader::OnBeginDocument() {
  open_.clear();
  unordered_ = nullptr;
  // A reader may read one document after another: the next one's first name makes
  // its root and arena.
  empty_ = XmlSharedEmpty{nullptr};
}

void binary_reader::OnStartElement(std::string_view name) {
  OrderAttributes();
  if (open_.empty()) NewRoot();
  StartElement(names_.Get(name));
}

void binary_reader::OnEndElement() {
  OrderAttributes();
  if (!open_.empty()) EndElement();
}

void binary_reader::OnAttribute(std::string_view name, std::u16string_view value) {
  if (open_.empty()) return;
  if (unordered_ != open_.back().element) {
    OrderAttributes();
    unordered_ = open_.back().element;
  }
  read_->AppendUnorderedShared(names_.Get(name), names_.Value(value));
}

void binary_reader::OnText(std::u16string_view text) {
  OrderAttributes();
  if (!open_.empty()) Text() = text;
}

bool ReadBinaryXml(xml_reader_interface& consumer, i_file& file, XmlReadStatus* status) {
  BinaryXmlInput input(file);
  uint8_t version = 0;
  uint8_t second = 0;
  bool ok = input.ReadByte(version) && input.ReadByte(second);
  if (ok) {
    if (version == 1 || version == 2) {
      // A document the memory left cannot hold is refused, never thrown at the caller.
      try {
        std::unique_ptr<xml_reader_core> decoder;
        if (version == 1) decoder = std::make_unique<xml_reader_binary_old>(input, consumer);
        else decoder = std::make_unique<xml_reader_binary_new>(input, consumer);
        consumer.OnBeginDocument();
        decoder->Parse();
      } catch (const std::bad_alloc&) {
        input.Fail(XmlReadStatus::kTooLarge);
      }
      // Ending the document places what a stopped read left pending, which takes memory too.
      try {
        consumer.OnEndDocument();
      } catch (const std::bad_alloc&) {
        input.Fail(XmlReadStatus::kTooLarge);
      }
    } else {
      input.Fail(XmlReadStatus::kBadBinary);
    }
    ok = input.Ok();
  }
  if (ok && file.ErrorPending()) input.Fail(XmlReadStatus::kInputError);
  if (status) *status = input.Status();
  return input.Ok();
}

}  // namespace Common
