// Writing binary XML version 1: names numbered in the order they first appear, texts
// as length-prefixed UTF-8.
#include <unordered_map>

#include "core/include/file/file.h"
#include "core/common/utf.h"
#include "core/xml/binary_xml.h"
#include "core/xml/xml_output.h"

namespace Common {

namespace {

// Turns a checked element tree into bytes gathered in one string, which goes to the output in
// chunks. The tree is checked before a writer exists, so a refused one gets no header. Header, the
// root Element and Finish must run in that order, since Finish writes what the chunks left behind.
constexpr SourceFile kSource{"core/xml/binary_xml"};

class BinaryWriter {
 public:
  explicit BinaryWriter(o_file& output) : output_(output) {}

  void Header() { pending_.append("BXML\x01\x01", 6); }
  void Element(const XmlElement& element);
  void Finish() { WritePending(output_, pending_); }

 private:
  // Seven bits a byte, lowest first, the high bit meaning more follow: 300 becomes AC 02.
  void Number(uint32_t value) {
    while (value >= 0x80) {
      pending_ += static_cast<char>(0x80 | (value & 0x7F));
      value >>= 7;
    }
    pending_ += static_cast<char>(value);
  }
  // A number equal to the count of names so far marks a new name, whose length and bytes follow; a
  // repeat writes the number alone.
  void Name(std::string_view name) {
    auto [entry, added] = names_.try_emplace(name, next_);
    Number(entry->second);
    if (!added) return;
    ++next_;
    Number(static_cast<uint32_t>(name.size()));
    pending_ += name;
  }
  void String(std::u16string_view text) {
    // Encoded apart first, because the prefix counts UTF-8 bytes: "é" is one UTF-16 unit but gets
    // 2.
    scratch_.clear();
    AppendUtf8(scratch_, text);
    Number(static_cast<uint32_t>(scratch_.size()));
    pending_ += scratch_;
  }

  o_file& output_;
  std::string pending_;
  std::string scratch_;
  // Names are views into the tree, which stays unchanged while it is written.
  std::unordered_map<std::string_view, uint32_t> names_;
  uint32_t next_ = 0;
};

// Recursion is bounded: the tree was checked against kMaxXmlDepth.
void BinaryWriter::Element(const XmlElement& element) {
  Name(element.name);
  pending_ += static_cast<char>(element.attributes.size());
  for (const auto& [name, value] : element.attributes) {
    Name(name);
    String(value);
  }
  // Texts surround the children, so there must be one more text than children, empty ones
  // included.
  Number(static_cast<uint32_t>(element.texts.size()));
  String(element.texts[0]);
  for (size_t i = 0; i < element.children.size(); ++i) {
    if (pending_.size() >= kXmlWriteChunk) WritePending(output_, pending_);
    Element(*element.children[i]);
    String(element.texts[i + 1]);
  }
}

}  // namespace

bool WriteBinaryXml(const XmlElement& root, o_file& output) {
  if (!IsWritableTree(root, XmlForm::kBinary)) {
    RefuseTree(output, kSource.At("WriteBinaryXml", 70));
    return false;
  }
  BinaryWriter writer(output);
  writer.Header();
  writer.Element(root);
  writer.Finish();
  return !output.ErrorPending();
}

}  // namespace Common
