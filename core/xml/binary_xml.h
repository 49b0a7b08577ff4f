// Binary XML: a compact encoding of element trees with names stored once and numbered,
// length-prefixed UTF-8 texts and variable-length numbers. Version 1 is written and
// read, version 2 only read. The decoders report what they find to an
// xml_reader_interface; binary_reader turns the reports into an XmlElement tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/xml/xml_element.h"
#include "core/xml/xml_names.h"
#include "core/xml/xml_reader.h"

class i_file;
class o_file;

namespace Common {

class BinaryXmlInput;

// The consumer of a decoder's reports; every report does nothing by default.
class xml_reader_interface {
 public:
  virtual ~xml_reader_interface() = default;
  virtual void OnBeginDocument() {}
  virtual void OnEndDocument() {}
  virtual void OnStartElement(std::string_view name) {}
  virtual void OnEndElement() {}
  virtual void OnAttribute(std::string_view name, std::u16string_view value) {}
  virtual void OnText(std::u16string_view text) {}
  virtual void OnData(std::string_view data) {}
};

// Builds the tree into a holder (which owns the root) from the reports. A decoder that
// is handed a binary_reader skips the reports and takes its fast steps instead: names
// come once per entry of the document's name table and are shared by every element and
// attribute that refers to the entry, texts are decoded straight into the element, and
// a block of attributes whose bytes repeat an earlier one's takes that one's set whole.
// Both ways build the same tree.
class binary_reader final : public xml_reader_interface {
 public:
  explicit binary_reader(std::unique_ptr<XmlElement>& holder) : holder_(holder) {}

  void OnBeginDocument() override;
  // Also places the attributes of an element whose reading stopped, so that a partial
  // tree keeps what was read.
  void OnEndDocument() override;
  // The first element, and any after the root has ended, becomes the new root.
  void OnStartElement(std::string_view name) override;
  void OnEndElement() override;
  // An attribute that is already present keeps its first value.
  void OnAttribute(std::string_view name, std::u16string_view value) override;
  // Replaces the open element's last text.
  void OnText(std::u16string_view text) override;

  // The fast steps, taken only by the decoders, which are built beside them: hidden
  // from other modules, so that the decoders may inline them.
  // An entry of the name table, in the document's memory.
  using Name = XmlString;
  [[gnu::visibility("hidden")]] Name NewName(std::string_view bytes);
  // Whether each use of the name copies it (only beyond the names a document shares).
  static bool CopiedPerUse(const Name& name) { return name.capacity() != 0; }
  [[gnu::visibility("hidden")]] void StartElement(const Name& name);
  // Ends the open element, whose texts are complete now.
  [[gnu::visibility("hidden"), gnu::always_inline]] inline void EndElement();
  // Most elements of a document repeat the attributes of an earlier one byte for byte.
  // RepeatedAttributes gives the length of a block of attributes met before that starts
  // unread (the bytes at hand, starting where an element's attributes do), and gives
  // the open element that block's attributes; 0 when none is known. NoteAttributes
  // notes the block of size bytes that started unread and that the open element's
  // attributes were just read from, all of whose names were known before it, so that
  // the same bytes mean the same attributes when they come again.
  [[gnu::visibility("hidden")]] size_t RepeatedAttributes(std::string_view unread);
  [[gnu::visibility("hidden")]] void NoteAttributes(std::string_view unread, size_t size);
  // False once the document has shown that its blocks rarely repeat, as with values.
  bool LooksForRepeats() const { return repeatTrial_.Worthwhile(); }
  // Room in the open element for as many items as the bytes at hand can hold of a count,
  // within bounds: a count is not yet backed by input.
  [[gnu::visibility("hidden")]] void AttributeCount(size_t count);
  [[gnu::visibility("hidden"), gnu::always_inline]] inline void TextCount(size_t count);
  // Gathers an attribute of the open element, decoding its value from the binary
  // text bytes; EndAttributes puts them in order there.
  [[gnu::visibility("hidden")]] void Attribute(const Name& name, std::string_view value);
  // Attribute for the one attribute of an element, which AttributeCount did not see.
  [[gnu::visibility("hidden")]] void OnlyAttribute(const Name& name, std::string_view value);
  // Attributes are gathered as they come and put in order once the last has come, so
  // that many attributes cost n log n. Of several with one name the first stays. An
  // element whose attributes an earlier one has shares them.
  [[gnu::visibility("hidden")]] void EndAttributes();
  // The open element's last text, for the decoder to decode a text into (it is still
  // empty: the element or its last child has just been made), and the end of a text,
  // which is all an empty text needs.
  XmlText& Text() {
    XmlElement& element = *open_.back().element;
    if (SharesLikeTexts(open_.back())) OwnAgreedTexts(open_.back());
    // A new element shares the arena's array of one empty text until then.
    if (element.texts.capacity() == 0) OwnTexts(element, Carve(XmlArray<XmlText>::RoomBytes(1)), 1);
    return element.texts.back();
  }
  void EndText() {
    Open& open = open_.back();
    if (SharesLikeTexts(open) && !AgreesWithLike(open, std::string_view())) OwnAgreedTexts(open);
  }
  // A text whose bytes are all at hand, as the open element's last text: a short plain
  // one met before shares that one's characters, any other takes room of its length.
  void WholeText(std::string_view bytes) {
    Open& open = open_.back();
    if (SharesLikeTexts(open)) {
      if (AgreesWithLike(open, bytes)) return;
      OwnAgreedTexts(open);
    }
    PlaceWholeText(*open.element, bytes);
  }
  void Data(std::string_view) {}

 private:
  // Makes the next root, whose arena holds the names from then on.
  [[gnu::visibility("hidden")]] void NewRoot();
  // Gives a new element's texts an array of its own, in room carved for capacity
  // texts, that holds its one empty text.
  [[gnu::visibility("hidden")]] void OwnTexts(XmlElement& element, void* room, size_t capacity);
  // An open element, with the number of texts it shares (see SharesLikeTexts; 0 for
  // none) and how many of them agree so far: kept here, so that the checks per text
  // need not look into the element's array.
  struct Open {
    XmlElement* element;
    uint32_t shared;
    uint32_t agreed;
  };
  // An open element with several texts shares those of the element that ended last at
  // its depth (likeTexts_) while its texts agree with them as they come, and takes room
  // of its own at the first that does not: most elements of a document repeat a like
  // one's texts, and then never carve them. No other open element holds a shared array
  // of more than one text.
  static bool SharesLikeTexts(const Open& open) { return open.shared != 0; }
  // Whether the open element's next text, of bytes, agrees with the one it shares; it
  // then counts as read.
  static bool AgreesWithLike(Open& open, std::string_view bytes) {
    const XmlArray<XmlText>& texts = std::as_const(open.element->texts);
    if (open.agreed == open.shared || !XmlNames::HoldsBytes(texts[open.agreed], bytes)) return false;
    ++open.agreed;
    return true;
  }
  // WholeText for an element that holds texts of its own, or its one empty text.
  [[gnu::visibility("hidden")]] void PlaceWholeText(XmlElement& element, std::string_view bytes);
  // Gives the open element room of its own for its texts: those that agreed, then an
  // empty one for each text since, up to the one after its last child.
  [[gnu::visibility("hidden"), gnu::noinline]] void OwnAgreedTexts(Open& open);
  // Gives an empty name of the document the name: shared, or copied where copied per use.
  static void PlaceName(const Name& name, XmlString& to) {
    if (CopiedPerUse(name)) to = name;
    else to.ShareHeaderOf(name);
  }
  // Places the gathered attributes, if any, in element, in order: most elements whose
  // attributes are read gather none (their one attribute went straight into them), and
  // take no call.
  void PlaceAttributes(XmlElement& element) {
    if (!read_->empty()) PlaceGatheredAttributes(element);
  }
  [[gnu::visibility("hidden")]] void PlaceGatheredAttributes(XmlElement& element);
  // Places the attributes reported to the element that took the last of them.
  [[gnu::visibility("hidden")]] void OrderAttributes();
  // Decodes a value into an attribute's (empty) value, shared when it is short.
  [[gnu::visibility("hidden")]] void DecodeValue(std::string_view bytes, XmlText& value);
  // Room of the document's arena, taken without a virtual call.
  [[gnu::visibility("hidden")]] void* Carve(size_t bytes);
  // Decodes bytes into text, which is empty, in room of their length: carved, or room
  // of XmlStringRepBytes(bytes.size()) that was.
  [[gnu::visibility("hidden")]] void DecodeCarved(std::string_view bytes, XmlText& text);
  [[gnu::visibility("hidden"), gnu::always_inline]] inline void DecodeInto(std::string_view bytes, XmlText& text, void* room);
  // Gives attributes of an element, still without room, room for count of them, carved
  // together with room for the first value, of valueBytes (XmlArena::AllocateFreshPieces);
  // that room, or null for an empty value.
  [[gnu::visibility("hidden"), gnu::always_inline]] inline void* TakeAttributeRoom(XmlAttributes& attributes,
                                                                                 size_t count, size_t valueBytes);
  // Makes the first attribute of attributes, still without room, in room for count of
  // them carved with its value's (TakeAttributeRoom).
  [[gnu::visibility("hidden"), gnu::always_inline]] inline void PlaceFirstAttribute(XmlAttributes& attributes,
                                                                                  size_t count, const Name& name,
                                                                                  std::string_view value);

  std::unique_ptr<XmlElement>& holder_;
  // The next root, made before its name so that names live in its arena, until it starts.
  std::unique_ptr<XmlElement> root_;
  // The memory of the root and its empty header.
  std::pmr::memory_resource* memory_ = nullptr;
  XmlArena* arena_ = nullptr;
  XmlSharedEmpty empty_{nullptr};
  std::vector<Open> open_;
  // The attributes of the open element as they come, in the memory of the root.
  std::optional<XmlAttributes> read_;
  // The element whose attributes are read straight into its own room instead, which a
  // document whose values are no longer shared could not share with others anyway;
  // they are put in order once the last has come.
  XmlElement* direct_ = nullptr;
  // The room for attributes that the direct element's array is still to take: it is
  // carved with its first value, whose length is not known before.
  size_t directRoom_ = 0;
  // A short value being decoded, before it is shared.
  std::optional<XmlText> value_;
  // The blocks of attributes noted last, found by their first bytes (size 0: none), and
  // the shared sets they made.
  static constexpr size_t kRepeatedBlockBytes = 64;
  struct RepeatedBlock {
    uint32_t size;
    char bytes[kRepeatedBlockBytes];
    XmlAttributes attributes;
  };
  std::vector<RepeatedBlock> repeated_;
  // Whether the attributes placed last took the set of an earlier element.
  bool setMetBefore_ = false;
  XmlShareTrial<4096, 8> repeatTrial_;
  // For each depth, the shared texts of the element that ended there last.
  std::vector<XmlRep*> likeTexts_;
  // The element whose reported attributes are not yet in order.
  XmlElement* unordered_ = nullptr;
  XmlNames names_;
};

// The name table of a document: the name each number stands for.
class BinaryXmlNameTable {
 public:
  // Inline for the numbers in order, which are nearly all.
  const XmlString* Find(uint32_t number) const {
    return number < inOrder_ ? &numberedInOrder_[number] : FindOther(number);
  }
  // The names numbered 0 to CountInOrder() - 1 are there by index.
  size_t CountInOrder() const { return inOrder_; }
  const XmlString& InOrder(uint32_t number) const { return numberedInOrder_[number]; }
  const XmlString& Add(uint32_t number, XmlString name);

  // Bytes of names copied for their references, bounded by a multiple of the input.
  uint64_t copiedBytes = 0;

 private:
  const XmlString* FindOther(uint32_t number) const;

  // Numbers given in order 0, 1, 2... (as the writer gives them) are looked up by
  // index, any others in the map.
  std::vector<XmlString> numberedInOrder_;
  size_t inOrder_ = 0;
  std::unordered_map<uint32_t, XmlString> others_;
};

// A decoder of one layout. Parse decodes one element with its subtree and reports it
// to the consumer, or builds it through the fast steps when the consumer is a
// binary_reader.
class xml_reader_core {
 public:
  xml_reader_core(BinaryXmlInput& input, xml_reader_interface& consumer)
      : input_(input), consumer_(consumer), builder_(dynamic_cast<binary_reader*>(&consumer)) {}
  xml_reader_core(const xml_reader_core&) = delete;
  xml_reader_core& operator=(const xml_reader_core&) = delete;
  virtual ~xml_reader_core() = default;
  virtual bool Parse() = 0;

 protected:
  BinaryXmlInput& input_;
  xml_reader_interface& consumer_;
  // consumer_ when it is a binary_reader, else null; found once.
  binary_reader* const builder_;
  BinaryXmlNameTable names_;
};

// Version 1: counted attributes and texts.
class xml_reader_binary_old final : public xml_reader_core {
 public:
  using xml_reader_core::xml_reader_core;
  bool Parse() override;
};

// Version 2: lists ended by a 0 name number, and items that may carry raw data.
class xml_reader_binary_new final : public xml_reader_core {
 public:
  using xml_reader_core::xml_reader_core;
  // False at an end marker instead of an element, or when the input holds an error.
  bool Parse() override;
};

// Reads the version bytes and the root element from input, which stands just after
// the magic. True when the document was decoded and the input holds no error; status,
// when given, receives the reason otherwise. Names that are copied for each reference
// (all names reported to a consumer, and a tree's names beyond those it shares) may add
// up to 16 times the bytes read plus 1 MiB; a document beyond that, or one the memory
// left cannot hold, is refused as too large.
bool ReadBinaryXml(xml_reader_interface& consumer, i_file& input,
                   XmlReadStatus* status = nullptr);

// Writes "BXML", the version bytes and the tree. A tree nested deeper than
// kMaxXmlDepth or with an element of more than 255 attributes is refused before
// anything is written ("The operation is not supported." on the output). True when
// the output holds no error afterwards.
bool WriteBinaryXml(const XmlElement& root, o_file& output);

}  // namespace Common
