// The three-way merge that a write-back applies to the registry document on disk,
// as a tree or straight as the text of the document it gives.
#pragma once

#include <string>
#include <string_view>

#include "core/xml/xml_element.h"

namespace Common::Registry {

// Fills out with the merge of base (the document as loaded), mine (as changed since)
// and theirs (as on disk now); base and theirs may be null. Keys and values are told
// apart by kind and by name without regard to case. Within out, values come before
// keys, each in code-unit order of the names. False, with out incomplete, when the
// keys nest deeper than a document may.
bool MergeDocuments(const XmlElement* base, const XmlElement& mine, const XmlElement* theirs, XmlElement& out);

// The same merge, appended to text as the bytes SaveXmlDocument writes, with layout and
// byte order mark, for the merged tree under NewRegistryElement(name): a write-back
// needs no second tree. False, with text incomplete, where MergeDocuments fails.
bool MergeDocumentText(std::u16string_view name, const XmlElement* base, const XmlElement& mine,
                       const XmlElement* theirs, std::string& text);

}  // namespace Common::Registry
