// Reading registry documents.
#include "core/common/registry/linux/registry_document.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

#include "core/common/registry/linux/registry_vocabulary.h"
#include "core/xml/xml_reader.h"

namespace Common::Registry {
namespace {

// Bytes already in memory, read as a file.
class BytesInput final : public i_file {
 public:
  explicit BytesInput(std::string_view bytes) : rest_(bytes) {}
  using i_file::Read;
  void Read(void* buffer, uint64_t length, uint64_t& count) override {
    count = std::min<uint64_t>(length, rest_.size());
    if (count != 0) std::memcpy(buffer, rest_.data(), size_t(count));
    rest_.remove_prefix(size_t(count));
  }

 private:
  std::string_view rest_;
};

}  // namespace

std::unique_ptr<XmlElement> NewRegistryElement(std::u16string_view name) {
  std::unique_ptr<XmlElement> root = NewDocumentRoot(kRegistryTag);
  SetElementAttribute(*root, kNameAttribute, name);
  return root;
}

DocumentState ReadDocumentBytes(ri_file& file, std::string& bytes) {
  bytes.clear();
  file.Rewind();
  if (file.ErrorPending()) return DocumentState::kUnreadable;
  const uint64_t size = file.GetSize();
  if (file.ErrorPending()) return DocumentState::kUnreadable;
  if (size == 0) return DocumentState::kEmpty;
  // The size is only a hint: the file may change while it is read, so the end of the
  // data decides. One byte more than the size lets the first pass see that end.
  constexpr uint64_t kMost = kMaxXmlDocumentBytes + 1;
  try {
    bytes.resize(size_t(std::min(size + 1, kMost)));
    size_t filled = 0;
    for (;;) {
      uint64_t count = 0;
      file.Read(bytes.data() + filled, bytes.size() - filled, count);
      if (file.ErrorPending()) {
        bytes.clear();
        return DocumentState::kUnreadable;
      }
      filled += size_t(count);
      if (count == 0 || filled == kMost) break;
      if (filled == bytes.size()) bytes.resize(size_t(std::min<uint64_t>(2 * filled, kMost)));
    }
    bytes.resize(filled);
  } catch (const std::bad_alloc&) {
    // A document too large for the memory left is unreadable, as the reader finds it.
    bytes.clear();
    return DocumentState::kUnreadable;
  }
  return DocumentState::kRead;
}

DocumentMatch CompareDocumentBytes(ri_file& file, std::string_view bytes) {
  file.Rewind();
  if (file.ErrorPending()) return DocumentMatch::kUnreadable;
  // Asked only so that a file whose size cannot be had fails here as it does in a read.
  file.GetSize();
  if (file.ErrorPending()) return DocumentMatch::kUnreadable;
  std::array<char, 16384> piece;
  for (;;) {
    uint64_t count = 0;
    file.Read(piece.data(), piece.size(), count);
    if (file.ErrorPending()) return DocumentMatch::kUnreadable;
    if (count == 0) return bytes.empty() ? DocumentMatch::kSame : DocumentMatch::kDifferent;
    if (count > bytes.size() || std::memcmp(piece.data(), bytes.data(), size_t(count)) != 0)
      return DocumentMatch::kDifferent;
    bytes.remove_prefix(size_t(count));
  }
}

DocumentState ParseDocument(std::string_view bytes, std::unique_ptr<XmlElement>& root) {
  BytesInput input(bytes);
  uint64_t line = 0, column = 0;
  if (ParseXmlDocument(root, input, line, column)) return DocumentState::kRead;
  root.reset();
  return DocumentState::kUnreadable;
}

}  // namespace Common::Registry
