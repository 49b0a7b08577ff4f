// The registry document: its root element and reading it from a file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/include/file/file.h"
#include "core/xml/xml_element.h"

namespace Common::Registry {

// A new root element "registry" with the attribute "name".
std::unique_ptr<XmlElement> NewRegistryElement(std::u16string_view name);

enum class DocumentState {
  kRead,        // the document parsed
  kEmpty,       // the file holds no bytes: a document still to be written
  kUnreadable,  // the file cannot be read or does not parse; it must be kept as it is
};

// Rewinds the file and reads its bytes, as many as a reader of documents takes in
// (kMaxXmlDocumentBytes + 1): kRead with the bytes, which may still not parse; kEmpty
// when the file holds none; kUnreadable on a read error.
DocumentState ReadDocumentBytes(ri_file& file, std::string& bytes);

enum class DocumentMatch {
  kSame,        // the file holds exactly the bytes
  kDifferent,   // it holds others, or more or fewer
  kUnreadable,  // ReadDocumentBytes would find it unreadable
};

// Rewinds the file and compares its bytes with bytes, reading them in small pieces: a
// file that still holds a document loaded earlier is told apart without room of its size.
DocumentMatch CompareDocumentBytes(ri_file& file, std::string_view bytes);

// Parses bytes that ReadDocumentBytes read into root: kRead, or kUnreadable with root null.
DocumentState ParseDocument(std::string_view bytes, std::unique_ptr<XmlElement>& root);

}  // namespace Common::Registry
