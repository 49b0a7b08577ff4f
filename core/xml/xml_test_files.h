// Test helpers: files over strings (with short reads, read failures and a limited
// capacity) and one-call wrappers around the readers and writers.
#pragma once

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "core/file/file_codes.h"
#include "core/include/file/file.h"
#include "core/xml/binary_xml.h"
#include "core/xml/xml_element.h"
#include "core/xml/xml_reader.h"
#include "core/xml/xml_writer.h"

namespace Common::XmlTest {

constexpr SourceFile kTestSource{"core/xml/xml_test"};

// Read sizes the readers are tried with: whole, and sources that return a few bytes
// per read, so that no reader depends on how the input arrives.
inline constexpr size_t kPieceSizes[] = {SIZE_MAX, 1, 2, 3, 5, 7};

// Reads a string, at most piece bytes per call; after failAt bytes it reports a read
// error instead.
class StringInput : public i_file {
 public:
  explicit StringInput(std::string data, size_t piece = SIZE_MAX, size_t failAt = SIZE_MAX)
      : data_(std::move(data)), piece_(piece), failAt_(failAt) {}
  using i_file::Read;
  void Read(void* buffer, uint64_t length, uint64_t& count) override {
    count = 0;
    ++reads_;
    if (ErrorPending()) return;
    if (position_ >= failAt_) {
      SetError(FileError(FileCode::kReadError, kTestSource.At("Read", 1)));
      return;
    }
    const size_t end = std::min({data_.size(), failAt_, position_ + std::min<size_t>(length, piece_)});
    count = end - position_;
    std::memcpy(buffer, data_.data() + position_, count);
    position_ = end;
  }
  size_t Position() const { return position_; }
  size_t Reads() const { return reads_; }

 private:
  std::string data_;
  size_t piece_;
  size_t failAt_;
  size_t position_ = 0;
  size_t reads_ = 0;
};

// Collects what is written, up to capacity bytes (a full medium beyond).
class StringOutput : public o_file {
 public:
  explicit StringOutput(size_t capacity = SIZE_MAX) : capacity_(capacity) {}
  using o_file::Write;
  void Write(const void* buffer, uint64_t length, uint64_t& count) override {
    count = std::min<uint64_t>(length, capacity_ - data.size());
    data.append(static_cast<const char*>(buffer), count);
  }
  void Flush() override { ++flushes; }

  std::string data;
  int flushes = 0;

 private:
  size_t capacity_;
};

struct Parsed {
  std::unique_ptr<XmlElement> root;
  bool ok = false;
  uint64_t line = 0;
  uint64_t column = 0;
  XmlReadStatus status = XmlReadStatus::kOk;
  Error inputError;
};

inline Parsed Parse(std::string document, size_t piece = SIZE_MAX) {
  Parsed result;
  StringInput input(std::move(document), piece);
  result.ok = ParseXmlDocument(result.root, input, result.line, result.column, &result.status);
  result.inputError = input.GetError();
  return result;
}

inline std::string Save(const XmlElement* root, uint32_t flags) {
  StringOutput output;
  SaveXmlDocument(root, output, flags);
  return output.data;
}

inline std::unique_ptr<XmlElement> Element(std::string name, std::u16string text = u"") {
  auto element = std::make_unique<XmlElement>(std::move(name));
  element->texts[0] = std::move(text);
  return element;
}

// A compact picture of a tree for comparisons: name[attributes]{"text"child"text"},
// with units outside printable ASCII as \uXXXX.
inline void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  for (char16_t u : text) {
    if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
      out += static_cast<char>(u);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04X", unsigned{u});
      out += code;
    }
  }
  out += '"';
}

inline std::string Describe(const XmlElement& element) {
  std::string out(element.name);
  if (!element.attributes.empty()) {
    out += '[';
    for (const auto& [name, value] : element.attributes) {
      if (out.back() != '[') out += ',';
      out += name;
      out += '=';
      AppendQuoted(out, value);
    }
    out += ']';
  }
  out += '{';
  for (size_t i = 0; i < element.texts.size(); ++i) {
    if (!element.texts[i].empty()) AppendQuoted(out, element.texts[i]);
    if (i < element.children.size()) out += Describe(*element.children[i]);
  }
  out += '}';
  return out;
}

// Binary XML texts end at a zero unit: the tree the binary form gives back for root,
// with every text and attribute value cut at its first zero unit.
inline void CutAtZero(XmlElement& root) {
  std::vector<XmlElement*> pending{&root};
  while (!pending.empty()) {
    XmlElement* e = pending.back();
    pending.pop_back();
    for (auto& text : e->texts) text.resize(std::min(text.size(), text.find(u'\0')));
    for (auto& [name, value] : e->attributes) value.resize(std::min(value.size(), value.find(u'\0')));
    for (auto& child : e->children) pending.push_back(child.get());
  }
}

// A random tree whose texts and attribute values mix blanks, line breaks, markup
// characters and characters beyond the BMP, and which sometimes asks for preserved
// space. Unless xmlOnly, texts also hold characters XML 1.0 does not allow (control
// characters, lone surrogates, U+FFFE) and names carry a prefix.
inline std::unique_ptr<XmlElement> RandomTree(uint32_t seed, int maxDepth = 5, bool xmlOnly = false) {
  std::mt19937 random(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  static const std::u16string kPieces[] = {
      u" ", u"  ", u"a", u"xyz", u"\n", u"\r", u"\t", u"\r\n", u"<", u">", u"&", u"\"", u"'",
      u"]]>", u"]]", u"-", u"--", u"\u00E9", u"\u4E2D", u"\U0001F600", u"\u200B",
      // Characters outside XML from here on.
      u"\u0001", std::u16string(1, u'\0'), u"\xD800", u"\xDC00", u"\uFFFE", u"\uFFFF"};
  const size_t pieces = std::size(kPieces) - (xmlOnly ? 6 : 0);
  auto text = [&]() {
    std::u16string t;
    for (size_t n = pick(5); n > 0; --n) t += kPieces[pick(pieces)];
    return t;
  };
  static const char* const kNames[] = {"r", "key", "value", "a.b", "x-y", "_z", "Q1", "n:s"};
  const size_t names = std::size(kNames) - (xmlOnly ? 1 : 0);
  auto root = std::make_unique<XmlElement>("root");
  std::vector<std::pair<XmlElement*, int>> pending{{root.get(), 1}};
  while (!pending.empty()) {
    auto [element, depth] = pending.back();
    pending.pop_back();
    for (size_t n = pick(3); n > 0; --n) SetElementAttribute(*element, kNames[pick(names)], text());
    if (pick(10) == 0) SetElementAttribute(*element, "xml:space", u"preserve");
    element->texts[0] = text();
    const size_t children = depth < maxDepth ? pick(4) : 0;
    for (size_t i = 0; i < children; ++i) {
      XmlElement* child =
          AppendChildElement(*element, std::make_unique<XmlElement>(kNames[pick(names)]));
      element->texts.back() = text();
      pending.emplace_back(child, depth + 1);
    }
  }
  return root;
}

}  // namespace Common::XmlTest
