// Placement and reading of record message texts.
#include "core/common/error_text.h"

#include <cstring>

#include "core/common/current_catalogue.h"
#include "core/common/utf.h"

namespace Common {

// Decides, before a record is allocated, whether its message is kept by address or copied in, and
// later turns the stored number back into characters. InlineBytes sizes the block, Store fills it
// and returns the reference, and ReferencedText resolves that for the two readers.
template <typename Char>
TextPlacement<Char>::TextPlacement(const Char* text) noexcept
    : text_(text),
      referenced_(text != nullptr && IsInCurrentCatalogue(text)),
      inlineBytes_((text == nullptr || referenced_)
                       ? 0
                       : (std::char_traits<Char>::length(text) + 1) * sizeof(Char)) {}

// offset must not be 0, which would read back as no text.
template <typename Char>
uint64_t TextPlacement<Char>::Store(void* block, size_t offset) const noexcept {
  if (text_ == nullptr) return 0;
  if (referenced_) return reinterpret_cast<uintptr_t>(text_);
  std::memcpy(static_cast<char*>(block) + offset, text_, inlineBytes_);
  return offset;
}

template class TextPlacement<char>;
template class TextPlacement<char16_t>;

// With a blockSize of 64, 40 means byte 40 of the record and 64 or more is taken as an address.
const void* ReferencedText(const ErrorRecord* record, uint32_t blockSize,
                           uint64_t textRef) noexcept {
  if (textRef == 0) return nullptr;
  if (textRef < blockSize) return reinterpret_cast<const char*>(record) + textRef;
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(textRef));
}

void ReadWideText(const void* text, std::u16string& out) {
  if (text == nullptr) out.clear();
  else out = static_cast<const char16_t*>(text);
}

void ReadNarrowText(const void* text, std::u16string& out) {
  if (text == nullptr) out.clear();
  else out = WidenBytes(static_cast<const char*>(text));
}

}  // namespace Common
