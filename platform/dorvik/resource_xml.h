// Reader of resource documents: a "resource" root holding "string" elements, each with
// a "name" attribute and its text as content.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Dorvik::Internal {

using ResourceStrings = std::map<std::string, std::u16string, std::less<>>;

// Largest document accepted, and deepest element nesting.
inline constexpr size_t kMaxResourceXml = 4 << 20;
inline constexpr int kMaxResourceXmlDepth = 32;

// The named texts (the first of duplicate names wins); none when the document is not
// well-formed, too large or too deep, declares entities, or has another root.
std::optional<ResourceStrings> ParseResourceXml(std::string_view document);

}  // namespace Dorvik::Internal
