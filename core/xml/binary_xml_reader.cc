// Decoding binary XML, versions 1 and 2, and building the tree from the decoder's
// reports.
#include <algorithm>
#include <memory>
#include <new>

#include "core/include/file/file.h"
#include "core/xml/binary_input.h"
#include "core/xml/binary_xml.h"
#include "core/xml/xml_utf8.h"

namespace Common {

namespace {

bool ReadText(BinaryXmlInput& input, uint32_t length, std::u16string& text) {
  std::string_view bytes;
  if (!input.ReadBytes(length, bytes)) return false;
  DecodeBinaryXmlText(bytes, text);
  return true;
}

bool ReadString(BinaryXmlInput& input, std::u16string& text) {
  uint32_t length = 0;
  return input.ReadNumber(length) && ReadText(input, length, text);
}

// Room made from counts before the input backs them: an element that fails before
// its attributes or children arrive wastes no more than this.
constexpr size_t kReservedAttributes = 255;
constexpr size_t kReservedTexts = 65;

constexpr uint64_t kNameExpansion = 16;
constexpr uint64_t kNameAllowance = uint64_t{1} << 20;

}  // namespace

void binary_reader::OrderAttributes() {
  if (unordered_ == nullptr) return;
  unordered_->attributes.SortAppended();
  unordered_ = nullptr;
}

void binary_reader::OnBeginDocument() {
  open_.clear();
  unordered_ = nullptr;
}

void binary_reader::OnEndDocument() { OrderAttributes(); }

void binary_reader::OnStartElement(std::string_view name) {
  OrderAttributes();
  if (open_.empty()) {
    holder_ = NewDocumentRoot(name);
    open_.push_back(holder_.get());
    names_.SetMemory(holder_->texts.get_allocator().resource());
  } else {
    XmlElement* child = NewChildElement(*open_.back(), std::string_view());
    child->name = names_.Get(name);
    open_.push_back(child);
  }
}

void binary_reader::OnEndElement() {
  OrderAttributes();
  if (!open_.empty()) open_.pop_back();
}

void binary_reader::OnAttribute(std::string_view name, std::u16string_view value) {
  if (open_.empty()) return;
  unordered_ = open_.back();
  unordered_->attributes.AppendUnorderedShared(names_.Get(name), names_.Value(value));
}

XmlText* binary_reader::TextInPlace() {
  OrderAttributes();
  return open_.empty() ? nullptr : &open_.back()->texts.back();
}

void binary_reader::OnAttributeCount(size_t count) {
  if (!open_.empty()) open_.back()->attributes.reserve(std::min(count, kReservedAttributes));
}

void binary_reader::OnTextCount(size_t count) {
  if (open_.empty() || count == 0) return;
  XmlElement& element = *open_.back();
  count = std::min(count, kReservedTexts);
  element.texts.reserve(count);
  element.children.reserve(count - 1);
}

void xml_reader_core::ReportText(std::string_view bytes) {
  if (XmlText* text = consumer_.TextInPlace()) {
    DecodeBinaryXmlText(bytes, *text);
    return;
  }
  DecodeBinaryXmlText(bytes, text_);
  consumer_.OnText(text_);
}

bool xml_reader_core::ReadAndReportText() {
  uint32_t length = 0;
  std::string_view bytes;
  if (!input_.ReadNumber(length) || !input_.ReadBytes(length, bytes)) return false;
  ReportText(bytes);
  return true;
}

bool xml_reader_core::CompleteName(uint32_t number, std::string_view& name) {
  if (number < numberedInOrder_.size()) {
    name = numberedInOrder_[number];
  } else if (auto known = names_.find(number); known != names_.end()) {
    name = known->second;
  } else {
    uint32_t length = 0;
    std::string_view bytes;
    if (!input_.ReadNumber(length) || !input_.ReadBytes(length, bytes)) return false;
    if (number == numberedInOrder_.size()) name = numberedInOrder_.emplace_back(bytes);
    else name = names_.emplace(number, std::string(bytes)).first->second;
  }
  nameBytes_ += name.size();
  if (nameBytes_ > kNameExpansion * input_.Consumed() + kNameAllowance) {
    input_.Fail(XmlReadStatus::kTooLarge);
    return false;
  }
  return true;
}

bool xml_reader_core::StartElement(uint32_t number, std::string_view& name) {
  if (depth_ >= kMaxXmlDepth) {
    input_.Fail(XmlReadStatus::kTooDeep);
    return false;
  }
  if (!CompleteName(number, name)) return false;
  consumer_.OnStartElement(name);
  ++depth_;
  return true;
}

bool xml_reader_binary_old::Parse() {
  uint32_t number = 0;
  std::string_view name;
  if (!input_.ReadNumber(number) || !StartElement(number, name)) return false;

  uint8_t attributeCount = 0;
  if (!input_.ReadByte(attributeCount)) return false;
  consumer_.OnAttributeCount(attributeCount);
  for (unsigned i = 0; i < attributeCount; ++i) {
    if (!input_.ReadNumber(number) || !CompleteName(number, name) || !ReadString(input_, text_)) {
      return false;
    }
    consumer_.OnAttribute(name, text_);
  }

  uint32_t textCount = 0;
  if (!input_.ReadNumber(textCount)) return false;
  // Every element has at least one text; a count of 0 leaves no valid reading.
  if (textCount == 0) {
    input_.Fail(XmlReadStatus::kBadBinary);
    return false;
  }
  consumer_.OnTextCount(textCount);
  if (!ReadAndReportText()) return false;
  for (uint32_t i = 1; i < textCount; ++i) {
    if (!Parse() || !ReadAndReportText()) return false;
  }
  consumer_.OnEndElement();
  --depth_;
  return true;
}

bool xml_reader_binary_new::Parse() {
  uint32_t number = 0;
  std::string_view name;
  if (!input_.ReadNumber(number) || number == 0 || !StartElement(number, name)) return false;

  uint32_t value = 0;
  if (!input_.ReadNumber(number)) return false;
  while (number != 0) {
    if (!CompleteName(number, name) || !input_.ReadNumber(value) ||
        !ReadText(input_, value / 2, text_) || !input_.ReadNumber(number)) {
      return false;
    }
    consumer_.OnAttribute(name, text_);
  }

  do {
    std::string_view item;
    if (!input_.ReadNumber(value) || !input_.ReadBytes(value / 2, item)) return false;
    if (value & 1) {
      consumer_.OnData(item);
    } else {
      ReportText(item);
    }
  } while (Parse());
  if (!input_.Ok()) return false;
  consumer_.OnEndElement();
  --depth_;
  return true;
}

bool ReadBinaryXml(xml_reader_interface& consumer, i_file& file, XmlReadStatus* status) {
  BinaryXmlInput input(file);
  uint8_t version = 0;
  uint8_t second = 0;
  bool ok = input.ReadByte(version) && input.ReadByte(second);
  if (ok) {
    std::unique_ptr<xml_reader_core> decoder;
    if (version == 1) decoder = std::make_unique<xml_reader_binary_old>(input, consumer);
    else if (version == 2) decoder = std::make_unique<xml_reader_binary_new>(input, consumer);
    if (decoder) {
      consumer.OnBeginDocument();
      // A document the memory left cannot hold is refused, never thrown at the caller.
      try {
        decoder->Parse();
      } catch (const std::bad_alloc&) {
        input.Fail(XmlReadStatus::kTooLarge);
      }
      consumer.OnEndDocument();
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
