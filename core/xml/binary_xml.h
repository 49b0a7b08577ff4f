// Binary XML: a compact encoding of element trees with names stored once and numbered,
// length-prefixed UTF-8 texts and variable-length numbers. Version 1 is written and
// read, version 2 only read. The decoders report what they find to an
// xml_reader_interface, or build an XmlElement tree through binary_reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/xml_element.h"
#include "core/xml/xml_names.h"
#include "core/xml/xml_reader.h"

class i_file;
class o_file;

namespace Common {

// The consumer of a decoder's reports; every report does nothing by default. Consumers
// are handed over by reference and never deleted through this base.
class xml_reader_interface {
 public:
  virtual void OnBeginDocument() {}
  virtual void OnEndDocument() {}
  virtual void OnStartElement(std::string_view name) {}
  virtual void OnEndElement() {}
  virtual void OnAttribute(std::string_view name, std::u16string_view value) {}
  virtual void OnText(std::u16string_view text) {}
  virtual void OnData(std::string_view data) {}

 protected:
  ~xml_reader_interface() = default;
};

// Builds the tree into a holder (which owns the root). The decoder drives it directly,
// without a report per item: names come once per entry of the document's name table
// and are shared by every element and attribute that refers to the entry, texts are
// decoded straight into the element.
class binary_reader final {
 public:
  explicit binary_reader(std::unique_ptr<XmlElement>& holder) : holder_(holder) {}

  // An entry of the name table, in the document's memory.
  using Name = XmlString;
  Name NewName(std::string_view bytes);
  // Whether each use of the name copies it (only beyond the names a document shares).
  static bool CopiedPerUse(const Name& name) { return name.capacity() != 0; }

  void BeginDocument() { open_.clear(); }
  void EndDocument() {}
  void StartElement(const Name& name);
  void EndElement() { open_.pop_back(); }
  // Room in the open element, within bounds: a count is not yet backed by input.
  void AttributeCount(size_t count);
  void TextCount(size_t count);
  // An attribute that is already present keeps its first value.
  void Attribute(const Name& name, std::u16string_view value);
  // Attributes are appended as they come and put in order once the last has come, so
  // that many attributes cost n log n.
  void EndAttributes();
  // The open element's last text, for the decoder to decode a text into (it is still
  // empty: the element or its last child has just been made), and the end of a text,
  // which is all an empty text needs.
  XmlText& Text() { return open_.back()->texts.back(); }
  void EndText() {}
  void Data(std::string_view) {}

 private:
  std::unique_ptr<XmlElement>& holder_;
  // The root, made with the first name so that names live in its arena, until it starts.
  std::unique_ptr<XmlElement> root_;
  XmlSharedEmpty empty_{nullptr};
  std::vector<XmlElement*> open_;
  XmlNames names_;
};

// Reads the version bytes and the root element from input, which stands just after
// the magic. True when the document was decoded and the input holds no error; status,
// when given, receives the reason otherwise. Names that are copied for each reference
// (all names reported to a consumer, and a tree's names beyond those it shares) may add
// up to 16 times the bytes read plus 1 MiB; a document beyond that, or one the memory
// left cannot hold, is refused as too large.
bool ReadBinaryXml(xml_reader_interface& consumer, i_file& input,
                   XmlReadStatus* status = nullptr);
bool ReadBinaryXml(binary_reader& builder, i_file& input, XmlReadStatus* status = nullptr);

// Writes "BXML", the version bytes and the tree. A tree nested deeper than
// kMaxXmlDepth or with an element of more than 255 attributes is refused before
// anything is written ("The operation is not supported." on the output). True when
// the output holds no error afterwards.
bool WriteBinaryXml(const XmlElement& root, o_file& output);

}  // namespace Common
