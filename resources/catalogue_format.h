// The catalogue block: which blocks may become current, and where an entry's text is.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace Brisko::Internal {

// True when block has the layout of this library (size field equal to its length,
// stamp 316, room for the whole entry table) and every entry the library reads leads
// to an aligned 16-bit string whose zero terminator lies inside the block.
bool IsAcceptableCatalogue(std::span<const unsigned char> block) noexcept;

// The string of entry id: the entry holds the distance from itself to the string.
inline const char16_t* EntryText(const unsigned char* block, uint32_t id) noexcept {
  uint32_t distance;
  std::memcpy(&distance, block + id, sizeof distance);
  return reinterpret_cast<const char16_t*>(block + id + distance);
}

}  // namespace Brisko::Internal
