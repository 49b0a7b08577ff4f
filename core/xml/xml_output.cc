// The writable-tree check and the hand-over of written bytes.
#include "core/xml/xml_output.h"

#include <array>
#include <cstdint>
#include <vector>

#include "core/file/file_codes.h"
#include "core/file/memfile.h"
#include "core/include/file/file.h"

namespace Common {

namespace {

// The role of each byte in a name: 1 may start one, 2 may follow the first byte.
constexpr std::array<uint8_t, 256> kNameBytes = [] {
  std::array<uint8_t, 256> roles{};
  for (int c = 0; c < 256; ++c) {
    const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    const bool rest = start || (c >= '0' && c <= '9') || c == '.' || c == '-';
    roles[c] = static_cast<uint8_t>((start ? 1 : 0) | (rest ? 2 : 0));
  }
  return roles;
}();

bool IsName(std::string_view name) {
  if (name.empty() || !(kNameBytes[static_cast<unsigned char>(name[0])] & 1)) return false;
  uint8_t all = 2;
  for (char c : name.substr(1)) all &= kNameBytes[static_cast<unsigned char>(c)];
  return all != 0;
}

}  // namespace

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
  // A document made in memory keeps the writer's buffer instead of a copy of it.
  if (auto* memory = dynamic_cast<MemoryFile*>(&output)) {
    memory->WriteAll(pending);
    return;
  }
  output.Write(pending.data(), pending.size());
  pending.clear();
}

}  // namespace Common
