// Message texts inside record blocks, for every kind of this library that carries one:
// a text inside the current catalogue is referenced by its address (catalogues outlive
// every record), any other is copied into the block and referenced by its offset from
// the block start, so that a byte copy of the block (Clone) stays valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <brisko/error.h>

namespace Common {

// Where a new record's text goes, decided before its block is allocated.
template <typename Char>
class TextPlacement {
 public:
  // text may be null: the record then has no text.
  explicit TextPlacement(const Char* text) noexcept;
  // Bytes the text takes inside the block with its terminating zero; 0 when it is
  // referenced or absent.
  size_t InlineBytes() const noexcept { return inlineBytes_; }
  // Copies an inline text to block + offset and returns the reference to store.
  uint64_t Store(void* block, size_t offset) const noexcept;

 private:
  const Char* text_;
  bool referenced_;
  size_t inlineBytes_;
};

extern template class TextPlacement<char>;
extern template class TextPlacement<char16_t>;

// The text a stored reference leads to: null for 0, an offset inside the record's block
// when smaller than blockSize, an absolute address otherwise.
const void* ReferencedText(const ErrorRecord* record, uint32_t blockSize,
                           uint64_t textRef) noexcept;

// GetText of the 16-bit and the 8-bit text kinds for a resolved text; null reads as
// empty, and each 8-bit byte becomes one 16-bit unit of the same value.
void ReadWideText(const void* text, std::u16string& out);
void ReadNarrowText(const void* text, std::u16string& out);

}  // namespace Common
