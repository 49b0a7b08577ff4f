// Acceptance of language catalogues delivered from outside the library.
#include "resources/catalogue_format.h"

#include "resources/message_ids.h"

namespace Brisko::Internal {
namespace {

// Checks a block from the outside in: its length against the entry table, then the header fields,
// then the string behind each entry that is read, so no field is fetched before the length check
// that covers it.
uint32_t ReadU32(std::span<const unsigned char> block, size_t at) {
  uint32_t value;
  std::memcpy(&value, block.data() + at, sizeof value);
  return value;
}

bool HasTerminatedString(std::span<const unsigned char> block, uint32_t id) {
  // Summed in 64 bits: entry 580 with distance 0xFFFFFFFE gives 4294967874, beyond the block,
  // where 32 bits would wrap to 578.
  uint64_t at = uint64_t{id} + ReadU32(block, id);
  if (at % 2 != 0) return false;
  for (; at + 2 <= block.size(); at += 2) {
    if (block[at] == 0 && block[at + 1] == 0) return true;
  }
  return false;
}

}  // namespace

bool IsAcceptableCatalogue(std::span<const unsigned char> block) noexcept {
  if (block.size() < Msg::kCatalogueTableEnd) return false;
  if (ReadU32(block, 0) != block.size() || ReadU32(block, 4) != Msg::kCatalogueStamp) return false;
  for (uint32_t id : Msg::kReadEntries) {
    if (!HasTerminatedString(block, id)) return false;
  }
  return true;
}

}  // namespace Brisko::Internal
