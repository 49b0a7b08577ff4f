// The documents the XML benchmarks read and write: a registry-shaped document, one of
// long texts and one nested 200 levels deep (about 10 MB each as laid-out text), and
// the hostile shapes that once cost time or memory far beyond their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/include/file/file.h"
#include "core/xml/xml_element.h"

namespace XmlBench {

enum class Shape { kRegistry, kLongText, kDeep };
inline constexpr Shape kShapes[] = {Shape::kRegistry, Shape::kLongText, Shape::kDeep};
const char* ShapeName(Shape shape);

// A tree of the shape whose text form (SavedText) has about targetBytes.
std::unique_ptr<Common::XmlElement> ShapedTree(Shape shape, size_t targetBytes = 10'000'000);

// The text form of a shaped tree: laid out as the registry saves it, except the deep
// one, which is compact (laid out, its lines would be mostly indentation).
std::string SavedText(Shape shape, const Common::XmlElement& root);

// The tree saved with the given flags of SaveXmlDocument.
std::string Saved(const Common::XmlElement& root, uint32_t flags);

// An element with count attributes whose names come in random order, as text, and as
// binary version 2 (which has no count limit).
std::string RandomOrderAttributesText(size_t count);
std::string RandomOrderAttributesBinary(size_t count);

// Binary version 1: a root named by a nameBytes long name and references children
// that all refer back to that name by its number.
std::string ReusedLongNameBinary(size_t nameBytes, size_t references);

// Reads from bytes held elsewhere, without copying them first.
class SpanInput : public i_file {
 public:
  SpanInput(const char* data, size_t size) : data_(data), size_(size) {}
  explicit SpanInput(const std::string& bytes) : SpanInput(bytes.data(), bytes.size()) {}
  using i_file::Read;
  void Read(void* buffer, uint64_t length, uint64_t& count) override;

 private:
  const char* data_;
  size_t size_;
  size_t position_ = 0;
};

// Our reader over the bytes; null when they are not read.
std::unique_ptr<Common::XmlElement> OurParse(const char* data, size_t size);
inline std::unique_ptr<Common::XmlElement> OurParse(const std::string& bytes) {
  return OurParse(bytes.data(), bytes.size());
}

}  // namespace XmlBench
