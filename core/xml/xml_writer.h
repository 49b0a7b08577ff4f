// SaveXmlDocument: writes an element tree as text XML (UTF-8, CR LF line ends,
// optionally laid out with one TAB per level) or as binary XML. The escaping mirrors
// the reader's white-space rules, so that texts read back as they were written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/xml/xml_element.h"

class o_file;

namespace Common {

// Save flags; bits may be combined.
inline constexpr uint32_t kXmlSaveLayout = 1;          // line breaks and TAB indentation
inline constexpr uint32_t kXmlSaveByteOrderMark = 2;   // EF BB BF first
inline constexpr uint32_t kXmlSaveNoDeclaration = 4;   // no "<?xml ... ?>" line
inline constexpr uint32_t kXmlSaveBinary = 8;          // binary XML; other bits ignored

// Writes the tree under root (nothing at all when root is null) and flushes the
// output. Failures are left in the output's error; a tree that cannot be written
// (see IsWritableTree) is refused before any byte is written.
void SaveXmlDocument(const XmlElement* root, o_file& output, uint32_t flags);

// Writes one element with its subtree at a layout level (-1: compact, 0: the root).
void WriteXmlElement(const XmlElement& element, o_file& output, int32_t level);

// Appends the escaped UTF-8 form of text, for an attribute value or for content.
void EscapeXmlText(std::string& out, std::u16string_view text, bool attribute);

}  // namespace Common
