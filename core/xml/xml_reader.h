// ParseXmlDocument: reads a text XML document (or, after the magic "BXML", a binary
// one) from a file into an element tree.
#pragma once

#include <cstdint>
#include <memory>

#include "core/xml/xml_element.h"

class i_file;

namespace Common {

// Why a document was not read.
enum class XmlReadStatus : uint8_t {
  kOk,
  kMalformed,   // not a document of the text dialect (syntax, characters, structure)
  kTooDeep,     // elements nested deeper than kMaxXmlDepth
  kTooLarge,    // more than kMaxXmlDocumentBytes of input, more than the memory left,
                // or binary name references expanding far beyond the input
  kInputError,  // the input file holds an error (a read error, or a truncated binary form)
  kBadBinary,   // a binary form that cannot be decoded (version, counts, no root)
};

// Destroys any tree in root, then reads the document. On success root holds the tree;
// on failure it may hold a partial tree. line and column tell where reading stopped:
// the line (from 1) and the column (from 1) of the token at which the reader stopped.
// Read errors stay in the input's error. status, when given, receives the reason.
bool ParseXmlDocument(std::unique_ptr<XmlElement>& root, i_file& input, uint64_t& line,
                      uint64_t& column, XmlReadStatus* status = nullptr);

}  // namespace Common
