// The document arena: pieces of any size in any order never overlap, given-back small
// pieces serve the next request of their size, and large ones are blocks of their own.
#include "core/xml/xml_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace Common {
namespace {

struct ArenaHolder {
  XmlArena* arena = XmlArena::Create();
  ~ArenaHolder() { arena->Release(); }
};

TEST(XmlArenaTest, PiecesOfAnySizeNeverOverlap) {
  // Sizes above the block due next, near the size of a separate block, odd and tiny.
  const size_t sizes[] = {1, 20'000, 8, 31'000, 32'760, 40'000, 3, 1'000, 30'000, 100'000, 16, 7, 25'000};
  ArenaHolder holder;
  std::vector<std::pair<char*, size_t>> pieces;
  for (int round = 0; round < 3; ++round) {
    for (size_t size : sizes) {
      auto* piece = static_cast<char*>(holder.arena->allocate(size, 8));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(piece) % 8, 0u);
      std::memset(piece, 0x5A, size);  // the sanitizers see a piece beyond its block
      pieces.emplace_back(piece, size);
    }
  }
  std::sort(pieces.begin(), pieces.end());
  for (size_t i = 1; i < pieces.size(); ++i) {
    EXPECT_LE(pieces[i - 1].first + pieces[i - 1].second, pieces[i].first) << pieces[i - 1].second;
  }
}

TEST(XmlArenaTest, GivenBackPiecesServeTheNextRequestOfTheirSize) {
  ArenaHolder holder;
  void* small = holder.arena->allocate(40, 8);
  holder.arena->deallocate(small, 40, 8);
  EXPECT_EQ(holder.arena->allocate(37, 8), small);  // the same rounded size
  EXPECT_NE(holder.arena->allocate(40, 8), small);
  // A large piece goes back to the heap at once; the arena stays usable.
  void* large = holder.arena->allocate(1 << 20, 8);
  std::memset(large, 0, 1 << 20);
  holder.arena->deallocate(large, 1 << 20, 8);
  EXPECT_NE(holder.arena->allocate(64, 8), nullptr);
}

}  // namespace
}  // namespace Common
