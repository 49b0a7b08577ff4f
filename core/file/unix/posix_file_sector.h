// The arithmetic of the GSEC request: a file position in 512-byte sectors, split into
// the file-system block that FIBMAP maps and the sector inside it.
#pragma once

#include <cstdint>
#include <optional>

namespace posix_file_sector {

struct Split {
  uint64_t sectorsPerBlock;
  int32_t blockIndex;  // FIBMAP's block number
  uint64_t remainder;  // sector inside the block
};

// Nothing when the block is smaller than a sector (no division by zero) or lies beyond
// the 32-bit block numbers of FIBMAP.
constexpr std::optional<Split> SplitPosition(int blockSize, uint64_t position) {
  const uint64_t sectorsPerBlock = blockSize > 0 ? static_cast<uint32_t>(blockSize) >> 9 : 0;
  if (sectorsPerBlock == 0) return std::nullopt;
  const uint64_t sector = position / 512;
  const uint64_t block = sector / sectorsPerBlock;
  if (block > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
  return Split{sectorsPerBlock, static_cast<int32_t>(block), sector % sectorsPerBlock};
}

// The physical sector, in 64 bits; all ones for a hole (physical block 0).
constexpr uint64_t PhysicalSector(int32_t physicalBlock, const Split& split) {
  if (physicalBlock == 0) return UINT64_MAX;
  return static_cast<uint64_t>(static_cast<uint32_t>(physicalBlock)) * split.sectorsPerBlock +
         split.remainder;
}

}  // namespace posix_file_sector
