// The writable-tree check and the hand-over of written bytes.
#include "core/xml/xml_output.h"

#include <vector>

#include "core/file/file_codes.h"
#include "core/include/file/file.h"

namespace Common {

namespace {

bool IsName(std::string_view name) {
  auto start = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  };
  auto rest = [&](char c) { return start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; };
  if (name.empty() || !start(name[0])) return false;
  for (char c : name.substr(1)) {
    if (!rest(c)) return false;
  }
  return true;
}

bool IsWritableElement(const XmlElement& element, XmlForm form) {
  if (element.texts.size() != element.children.size() + 1) return false;
  if (form == XmlForm::kBinary) return element.attributes.size() <= 255;
  if (element.name == kXmlCommentName) return true;
  if (!IsName(element.name)) return false;
  for (const auto& [name, value] : element.attributes) {
    if (!IsName(name)) return false;
  }
  return true;
}

}  // namespace

bool IsWritableTree(const XmlElement& root, XmlForm form) {
  std::vector<std::pair<const XmlElement*, size_t>> pending{{&root, 1}};
  while (!pending.empty()) {
    auto [element, depth] = pending.back();
    pending.pop_back();
    if (depth > kMaxXmlDepth || !IsWritableElement(*element, form)) return false;
    // The children of a comment are not written as text.
    if (form == XmlForm::kText && element->name == kXmlCommentName) continue;
    for (const auto& child : element->children) pending.emplace_back(child.get(), depth + 1);
  }
  return true;
}

void RefuseTree(o_file& output, const SourceLocation& at) {
  if (!output.ErrorPending()) output.SetError(NotSupported(at));
}

void WritePending(o_file& output, std::string& pending) {
  if (pending.empty()) return;
  output.Write(pending.data(), pending.size());
  pending.clear();
}

}  // namespace Common
