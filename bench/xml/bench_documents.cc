// Building the benchmark documents.
#include "bench/xml/bench_documents.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "core/file/memfile.h"
#include "core/xml/xml_reader.h"
#include "core/xml/xml_writer.h"

namespace XmlBench {

using Common::AppendChildElement;
using Common::SetElementAttribute;
using Common::XmlElement;

namespace {

// Decimal digits are ASCII, so widening each char is already the correct UTF-16 text.
std::u16string Number(size_t n) {
  std::u16string out;
  for (char c : std::to_string(n)) out += static_cast<char16_t>(c);
  return out;
}

// Keys with subkeys, each with a handful of values of the registry's types.
void AddRegistryKey(XmlElement& root, size_t k) {
  auto value = [](XmlElement& key, std::u16string name, const char16_t* type, std::u16string text) {
    XmlElement* v = AppendChildElement(key, std::make_unique<XmlElement>("value"));
    SetElementAttribute(*v, "name", std::move(name));
    SetElementAttribute(*v, "type", type);
    // The text is stored inside double quotes, numbers included, which is why the libxml2 baseline
    // skips one character before it converts a number.
    v->texts[0] = u"\"" + text + u"\"";
  };
  const std::u16string number = Number(k);
  XmlElement* key = AppendChildElement(root, std::make_unique<XmlElement>("key"));
  SetElementAttribute(*key, "name", u"Key" + number);
  for (int s = 0; s < 3; ++s) {
    XmlElement* sub = AppendChildElement(*key, std::make_unique<XmlElement>("key"));
    // Gives SubA, SubB and SubC, so one call adds a key, three subkeys and twelve values: 16
    // elements.
    SetElementAttribute(*sub, "name", u"Sub" + std::u16string(1, static_cast<char16_t>(u'A' + s)));
    value(*sub, u"Path", u"TString", u"/opt/Quenlor/data/" + number + u"/settings file.conf");
    value(*sub, u"Count", u"Tdword", number);
    value(*sub, u"Size", u"Tqword", number + u"000000");
    value(*sub, u"Blob", u"TBinaryValue", u"0a1b2c3d4e5f60718293a4b5c6d7e8f9");
  }
}

// Prose of words and single blanks, with a few letters beyond ASCII.
std::u16string Prose(size_t units, uint32_t seed) {
  static const char16_t* const kWords[] = {u"settings", u"of", u"the", u"backup", u"\u00E9l\u00E8ve",
                                           u"stored", u"value", u"and", u"directory", u"restore"};
  // The standard fixes the sequence of mt19937, and the remainder below picks the word without a
  // library-defined distribution, so a seed always gives the same prose.
  std::mt19937 random(seed);
  std::u16string text;
  // Whole words are added until the length is reached, so the text can run over: by at most 9
  // units, when a blank and "directory" follow a text one unit short.
  while (text.size() < units) {
    if (!text.empty()) text += u' ';
    text += kWords[random() % std::size(kWords)];
  }
  return text;
}

// A chain of depth elements below parent, each with an attribute and a short text.
void AddChain(XmlElement& parent, size_t depth, size_t n) {
  XmlElement* tip = &parent;
  for (size_t level = 0; level < depth; ++level) {
    // Moving tip to the new child makes the next element its child rather than its sibling, which
    // is what builds depth.
    tip = AppendChildElement(*tip, std::make_unique<XmlElement>("node"));
    // Ids do not repeat across chains of equal depth: with depth 199, chain 2 at level 5 gets 2 *
    // 199 + 5 = 403.
    SetElementAttribute(*tip, "id", Number(n * depth + level));
    tip->texts[0] = u"level " + Number(level);
  }
}

// Seven bits a byte, lowest first, with the top bit set while more bytes follow: 300 becomes AC
// 02. Zero still takes one byte, which the builders below use for empty lengths and end marks.
std::string Varint(uint32_t value) {
  std::string out;
  while (value >= 0x80) {
    out += static_cast<char>(0x80 | (value & 0x7F));
    value >>= 7;
  }
  out += static_cast<char>(value);
  return out;
}

std::vector<size_t> Shuffled(size_t count) {
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  // The fixed seed repeats the same order on every run with the same library, and gives the text
  // and binary forms of one count the same attribute order.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

}  // namespace

const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::kRegistry: return "registry";
    case Shape::kLongText: return "long_text";
    case Shape::kDeep: return "deep";
  }
  // Reached only by a value outside the enumeration; without a default label the compiler can
  // still warn about a shape that has no name here.
  return "?";
}

std::unique_ptr<XmlElement> ShapedTree(Shape shape, size_t targetBytes) {
  auto root = std::make_unique<XmlElement>("registry");
  SetElementAttribute(*root, "name", u"Benchmark");
  // Sizes of one unit of each shape in laid-out text, measured once.
  size_t units = 0;
  switch (shape) {
    case Shape::kRegistry:
      // The division rounds down: the default 10,000,000 bytes give 10,152 keys, and a target
      // below one unit leaves the root without children.
      units = targetBytes / 985;
      for (size_t k = 0; k < units; ++k) AddRegistryKey(*root, k);
      break;
    case Shape::kLongText:
      units = targetBytes / 100'000;
      for (size_t k = 0; k < units; ++k) {
        XmlElement* item = AppendChildElement(*root, std::make_unique<XmlElement>("text"));
        // The index serves as the seed, so the texts differ from each other but are the same on
        // every run.
        item->texts[0] = Prose(100'000, static_cast<uint32_t>(k));
      }
      break;
    case Shape::kDeep:
      units = targetBytes / 7'000;
      // 199 levels below the root make the 200 of this shape.
      for (size_t k = 0; k < units; ++k) AddChain(*root, 199, k);
      break;
  }
  return root;
}

std::string Saved(const XmlElement& root, uint32_t flags) {
  std::unique_ptr<Common::MemoryFile> file(Common::MemoryFile::Create());
  Common::SaveXmlDocument(&root, *file, flags);
  // The bytes are copied because the memory file goes away on return, and the size is passed along
  // because the binary form contains zero bytes.
  return std::string(static_cast<const char*>(file->GetData()), file->GetSize());
}

std::string SavedText(Shape shape, const XmlElement& root) {
  const uint32_t layout = shape == Shape::kDeep ? 0 : Common::kXmlSaveLayout;
  return Saved(root, layout | Common::kXmlSaveByteOrderMark);
}

std::string RandomOrderAttributesText(size_t count) {
  std::string text = "<r";
  // Each number occurs once, so no attribute is repeated. A count of 3 gives, in some order, a0,
  // a1 and a2, each with an empty value.
  for (size_t n : Shuffled(count)) text += " a" + std::to_string(n) + "=\"\"";
  return text + "/>";
}

std::string RandomOrderAttributesBinary(size_t count) {
  // Version 2 numbers names from 1; each attribute name is new.
  std::string bytes = std::string("BXML\x02\x01", 6) + Varint(1) + Varint(1) + "r";
  // The root's name took number 1, so the attributes go on from 2.
  uint32_t number = 2;
  for (size_t n : Shuffled(count)) {
    std::string name = "a";
    name += std::to_string(n);
    // A record is the name's number, its length, its letters and an empty value.
    bytes += Varint(number++) + Varint(static_cast<uint32_t>(name.size())) + name + Varint(0);
  }
  // End of the attributes, an empty text item, no child.
  return bytes + Varint(0) + Varint(0) + Varint(0);
}

std::string ReusedLongNameBinary(size_t nameBytes, size_t references) {
  // Here names count from 0: the root introduces number 0 with its length and letters, and each
  // child then refers to it by the number alone. A child thus costs 5 bytes however long the name
  // is, so 1,000 references to a 1,000-byte name fit in about 6 KB.
  std::string bytes = std::string("BXML\x01\x01", 6) + Varint(0) +
                      Varint(static_cast<uint32_t>(nameBytes)) + std::string(nameBytes, 'n');
  // No attributes, then the number of texts: one before the first child and one after each, hence
  // references + 1. The last zero is the empty first text.
  bytes += std::string(1, '\0') + Varint(static_cast<uint32_t>(references + 1)) + Varint(0);
  for (size_t i = 0; i < references; ++i) {
    // The child: its name by number, no attributes, one empty text; then the text after it.
    bytes += Varint(0) + std::string(1, '\0') + Varint(1) + Varint(0) + Varint(0);
  }
  return bytes;
}

void SpanInput::Read(void* buffer, uint64_t length, uint64_t& count) {
  // A read past the end is cut to what is left, and gives a count of 0 once all is consumed. As
  // position_ never passes size_, the subtraction cannot wrap.
  count = std::min<uint64_t>(length, size_ - position_);
  std::memcpy(buffer, data_ + position_, count);
  position_ += count;
}

std::unique_ptr<XmlElement> OurParse(const char* data, size_t size) {
  SpanInput input(data, size);
  std::unique_ptr<XmlElement> root;
  uint64_t line = 0, column = 0;
  // On failure the root is dropped, so callers need to test only for null; the position of the
  // error is discarded.
  if (!Common::ParseXmlDocument(root, input, line, column)) root.reset();
  return root;
}

}  // namespace XmlBench
