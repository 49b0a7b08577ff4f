// The document arena: pieces of any size in any order never overlap, given-back small
// pieces serve the next request of their size, and large ones are blocks of their own.
// The cache of freed blocks: later arenas take them, it never holds more than its
// bound, it gives them all back on request, and threads sharing it never get one block
// twice.
#include "core/xml/xml_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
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
  XmlArena& arena = *holder.arena;
  // Asked for as the element code and the readers ask, fresh pieces while others given
  // back wait for their size.
  const std::function<void*(size_t)> ways[] = {
      [&](size_t size) { return arena.allocate(size, 8); },
      [&](size_t size) { return arena.AllocatePiece(size); },
      [&](size_t size) { return arena.AllocateFreshPiece(size); },
  };
  std::vector<std::pair<char*, size_t>> pieces;
  for (int round = 0; round < 3; ++round) {
    for (const auto& way : ways) {
      for (size_t size : sizes) {
        auto* piece = static_cast<char*>(way(size));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(piece) % 8, 0u);
        std::memset(piece, 0x5A, size);  // the sanitizers see a piece beyond its block
        pieces.emplace_back(piece, size);
        if (size < 100 && pieces.size() % 3 == 0) {
          arena.deallocate(piece, size, 8);
          pieces.pop_back();
        }
      }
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

// Pieces filled with one mark and checked later: an arena that handed out memory
// another arena also uses would find its marks overwritten.
class MarkedPieces {
 public:
  static constexpr size_t kPieceBytes = 1024;

  void Add(XmlArena* arena, size_t bytes, char mark) {
    for (size_t made = 0; made < bytes; made += kPieceBytes) {
      auto* piece = static_cast<char*>(arena->allocate(kPieceBytes, 8));
      std::memset(piece, mark, kPieceBytes);
      pieces_.emplace_back(piece, mark);
    }
  }
  bool Intact() const {
    return std::all_of(pieces_.begin(), pieces_.end(), [](const std::pair<char*, char>& piece) {
      return std::all_of(piece.first, piece.first + kPieceBytes, [&](char c) { return c == piece.second; });
    });
  }

 private:
  std::vector<std::pair<char*, char>> pieces_;
};

// Every test starts from an empty cache; the process's other arenas may have filled it.
class XmlArenaBlockCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { XmlArena::ReleaseCachedBlocks(); }
  void TearDown() override { XmlArena::ReleaseCachedBlocks(); }

  // The cache's bytes after an arena that used about this many bytes is freed.
  static size_t CachedAfterArenaOf(size_t bytes) {
    {
      ArenaHolder holder;
      MarkedPieces().Add(holder.arena, bytes, 'x');
    }
    return XmlArena::CachedBlockBytes();
  }
};

TEST_F(XmlArenaBlockCacheTest, FreedBlocksServeTheNextArena) {
  // All but the first, smaller blocks of a 1 MiB arena are kept.
  const size_t cached = CachedAfterArenaOf(1 << 20);
  EXPECT_GE(cached, (1u << 20) - 2 * XmlArena::kLargestBlockBytes);
  {
    ArenaHolder second;
    MarkedPieces pieces;
    pieces.Add(second.arena, 1 << 20, 'b');
    EXPECT_EQ(XmlArena::CachedBlockBytes(), 0u);  // taken, not left beside new ones
    EXPECT_TRUE(pieces.Intact());
  }
  EXPECT_EQ(XmlArena::CachedBlockBytes(), cached);
  // An arena too small to reach the full block size gives the cache nothing.
  XmlArena::ReleaseCachedBlocks();
  EXPECT_EQ(CachedAfterArenaOf(16 * 1024), 0u);
}

TEST_F(XmlArenaBlockCacheTest, HoldsNoMoreThanItsBound) {
  // One arena beyond the bound, then another while the cache is full: the blocks past
  // the bound go back to the heap (the leak checker would see them otherwise).
  EXPECT_EQ(CachedAfterArenaOf(XmlArena::kCachedBytesBound + (4 << 20)), XmlArena::kCachedBytesBound);
  EXPECT_EQ(CachedAfterArenaOf(1 << 20), XmlArena::kCachedBytesBound);
}

TEST_F(XmlArenaBlockCacheTest, ReleaseGivesEveryBlockBack) {
  const size_t cached = CachedAfterArenaOf(4 << 20);
  ASSERT_GT(cached, 0u);
  EXPECT_EQ(XmlArena::ReleaseCachedBlocks(), cached);
  EXPECT_EQ(XmlArena::CachedBlockBytes(), 0u);
  EXPECT_EQ(XmlArena::ReleaseCachedBlocks(), 0u);
  EXPECT_EQ(CachedAfterArenaOf(4 << 20), cached);  // and fills again from new blocks
}

TEST_F(XmlArenaBlockCacheTest, ThreadsMakingAndFreeingArenasAtOnceNeverShareABlock) {
  constexpr int kMakers = 4;
  constexpr int kRounds = 60;
  // Two trees of one arena used on two threads, as a part taken out of a document is,
  // take blocks under the arena's lock while the other arenas come and go.
  XmlArena* shared = XmlArena::Create();
  shared->AddReference();
  std::atomic<bool> overwritten{false};
  std::atomic<int> makersLeft{kMakers};
  std::vector<std::thread> threads;
  for (int t = 0; t < kMakers; ++t) {
    threads.emplace_back([&, mark = char('A' + t), usesShared = t < 2] {
      MarkedPieces inShared;
      for (int round = 0; round < kRounds; ++round) {
        ArenaHolder own;
        MarkedPieces pieces;
        pieces.Add(own.arena, 256 * 1024 + size_t(round) * 4096, mark);
        if (usesShared) inShared.Add(shared, 16 * 1024, mark);
        if (!pieces.Intact() || !inShared.Intact()) overwritten = true;
      }
      --makersLeft;
    });
  }
  threads.emplace_back([&] {
    while (makersLeft > 0) XmlArena::ReleaseCachedBlocks();
  });
  for (std::thread& thread : threads) thread.join();
  shared->Release();
  shared->Release();
  EXPECT_FALSE(overwritten);
  EXPECT_LE(XmlArena::CachedBlockBytes(), XmlArena::kCachedBytesBound);
}

}  // namespace
}  // namespace Common
