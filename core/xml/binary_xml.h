// Binary XML: a compact encoding of element trees with names stored once and numbered,
// length-prefixed UTF-8 texts and variable-length numbers. Version 1 is written and
// read, version 2 only read. Decoders report what they find to an
// xml_reader_interface; binary_reader turns those reports into an XmlElement tree.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/xml_element.h"
#include "core/xml/xml_names.h"
#include "core/xml/xml_reader.h"

class i_file;
class o_file;

namespace Common {

class BinaryXmlInput;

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
  // How many attributes, and then how many texts, the element just started has, for
  // layouts that give the counts first: a consumer may make room for them.
  virtual void OnAttributeCount(size_t count) {}
  virtual void OnTextCount(size_t count) {}
  // The text the next OnText would replace, for a decoder to decode the text straight
  // into instead of reporting it; null (the default) asks for OnText.
  virtual XmlText* TextInPlace() { return nullptr; }

 protected:
  ~xml_reader_interface() = default;
};

// Builds the tree into a holder (which owns the root).
class binary_reader : public xml_reader_interface {
 public:
  explicit binary_reader(std::unique_ptr<XmlElement>& holder) : holder_(holder) {}
  void OnBeginDocument() override;
  void OnEndDocument() override;
  void OnStartElement(std::string_view name) override;
  void OnEndElement() override;
  // An attribute that is already present keeps its first value.
  void OnAttribute(std::string_view name, std::u16string_view value) override;
  // The last text of the open element, which a text replaces; null outside any element,
  // where a text has nowhere to go.
  XmlText* TextInPlace() override;
  // Room in the open element, within bounds: a count is not yet backed by input.
  void OnAttributeCount(size_t count) override;
  void OnTextCount(size_t count) override;

 private:
  // Attributes are appended as they come and put in order at the first report after
  // them, so that many attributes cost n log n.
  void OrderAttributes();

  std::unique_ptr<XmlElement>& holder_;
  std::vector<XmlElement*> open_;
  XmlElement* unordered_ = nullptr;
  XmlNames names_;
};

// A decoder of one layout. Parse decodes one element with its subtree.
class xml_reader_core {
 public:
  xml_reader_core(BinaryXmlInput& input, xml_reader_interface& consumer)
      : input_(input), consumer_(consumer) {}
  xml_reader_core(const xml_reader_core&) = delete;
  xml_reader_core& operator=(const xml_reader_core&) = delete;
  virtual ~xml_reader_core() = default;
  virtual bool Parse() = 0;

 protected:
  // Reads a name reference (its number already read): the table entry, or the length
  // and bytes of a new entry. False when the input ends or is corrupt.
  bool CompleteName(uint32_t number, std::string_view& name);
  // Completes the element's name and reports its start, unless that would nest
  // deeper than kMaxXmlDepth.
  bool StartElement(uint32_t number, std::string_view& name);
  // Hands a text's UTF-8 bytes to the consumer, decoded where it asks for them.
  void ReportText(std::string_view bytes);
  // Reads a length and a text of that many bytes and reports it.
  bool ReadAndReportText();

  BinaryXmlInput& input_;
  xml_reader_interface& consumer_;
  // The name table: numbers given in order 0, 1, 2... (as the writer gives them) are
  // looked up by index, any others in the map. A name handed out stays valid until
  // the next one is completed.
  std::vector<std::string> numberedInOrder_;
  std::unordered_map<uint32_t, std::string> names_;
  // Bytes of names handed to the consumer: a name referred to by number is copied
  // for each reference, so their total is bounded by a multiple of the input.
  uint64_t nameBytes_ = 0;
  // Elements open at the moment; decoding stops beyond kMaxXmlDepth.
  size_t depth_ = 0;
  // The text or attribute value last read, handed to the consumer before the next.
  std::u16string text_;
};

// Version 1: counted attributes and texts.
class xml_reader_binary_old : public xml_reader_core {
 public:
  using xml_reader_core::xml_reader_core;
  bool Parse() override;
};

// Version 2: lists ended by a 0 name number, and items that may carry raw data.
class xml_reader_binary_new : public xml_reader_core {
 public:
  using xml_reader_core::xml_reader_core;
  bool Parse() override;
};

// Reads the version bytes and the root element from input, which stands just after
// the magic. True when the document was decoded and the input holds no error; status,
// when given, receives the reason otherwise. Names referred to by number may add up to
// 16 times the bytes read plus 1 MiB; a document beyond that, or one the memory left
// cannot hold, is refused as too large.
bool ReadBinaryXml(xml_reader_interface& consumer, i_file& input,
                   XmlReadStatus* status = nullptr);

// Writes "BXML", the version bytes and the tree. A tree nested deeper than
// kMaxXmlDepth or with an element of more than 255 attributes is refused before
// anything is written ("The operation is not supported." on the output). True when
// the output holds no error afterwards.
bool WriteBinaryXml(const XmlElement& root, o_file& output);

}  // namespace Common
