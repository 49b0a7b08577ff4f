// Pieces shared by the text and binary writers: the check that a tree can be written
// in a form, and handing finished bytes to the output file.
#pragma once

#include <brisko/error.h>

#include <string>

#include "core/xml/xml_element.h"

class o_file;

namespace Common {

enum class XmlForm { kText, kBinary };

// True when the tree can be written in the form and reads back as the same tree: the
// nesting stays within kMaxXmlDepth, every element has one text more than children,
// and for text every name is a name of the text dialect, for binary no element has
// more than 255 attributes.
bool IsWritableTree(const XmlElement& root, XmlForm form);

// The part of that check that concerns one element alone (not its depth).
bool IsWritableElement(const XmlElement& element, XmlForm form);

// Reports a tree that cannot be written: "The operation is not supported." at the
// given place, unless the output already holds an error.
void RefuseTree(o_file& output, const SourceLocation& at);

// Writes the bytes gathered in pending with the whole-buffer write and empties it; a
// memory file takes over the buffer of pending when it is still empty.
void WritePending(o_file& output, std::string& pending);

// The size from which the binary writer hands its bytes to the file.
inline constexpr size_t kXmlWriteChunk = 65536;

}  // namespace Common
