// The document arena: bump allocation from growing blocks, separate blocks for large
// requests, release of everything with the last reference, and the process-wide cache
// of freed full-size blocks.
#include "core/xml/xml_arena.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

namespace Common {

namespace {
// Room in front of a separate block for its list links, keeping the caller's
// alignment.
constexpr size_t kOwnHeader = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;

// Freed blocks of one size, linked through their first bytes, newest first (the pages
// most likely still in the processor's caches). Every arena of every thread uses it,
// once per block, so a plain lock is enough. Built at compile time and never torn down:
// arenas freed while the library unloads still find it, closed. Under AddressSanitizer a
// cached block is poisoned past its link, so a tree used after it was freed is still
// caught.
class BlockCache {
 public:
  constexpr BlockCache(size_t blockBytes, size_t boundBytes)
      : blockBytes_(blockBytes), boundBlocks_(boundBytes / blockBytes) {}

  void* Take() {
    Cached* block;
    {
      std::lock_guard<std::mutex> hold(lock_);
      block = newest_;
      if (block == nullptr) return nullptr;
      newest_ = block->next;
      --count_;
    }
    ASAN_UNPOISON_MEMORY_REGION(block + 1, blockBytes_ - sizeof(Cached));
    return block;
  }

  // Keeps blocks from the front while there is room and returns how many it kept; the
  // caller frees the others.
  size_t Keep(void* const* blocks, size_t count) {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t kept = std::min(count, boundBlocks_ - count_);
    for (size_t i = 0; i < kept; ++i) {
      auto* block = static_cast<Cached*>(blocks[i]);
      ASAN_POISON_MEMORY_REGION(block + 1, blockBytes_ - sizeof(Cached));
      block->next = newest_;
      newest_ = block;
    }
    count_ += kept;
    return kept;
  }

  size_t Bytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_ * blockBytes_;
  }

  // Gives every block back; once closed, the cache keeps no more.
  size_t ReleaseAll(bool close = false) {
    Cached* block;
    size_t count;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (close) boundBlocks_ = 0;
      block = std::exchange(newest_, nullptr);
      count = std::exchange(count_, 0);
    }
    // Oldest first, the order in which an arena frees its blocks.
    Cached* oldest = nullptr;
    while (block != nullptr) {
      Cached* next = block->next;
      block->next = oldest;
      oldest = block;
      block = next;
    }
    while (oldest != nullptr) {
      Cached* next = oldest->next;
      ASAN_UNPOISON_MEMORY_REGION(oldest + 1, blockBytes_ - sizeof(Cached));
      ::operator delete(oldest);
      oldest = next;
    }
    return count * blockBytes_;
  }

 private:
  struct Cached {
    Cached* next;
  };
  const size_t blockBytes_;
  size_t boundBlocks_;
  std::mutex lock_;
  Cached* newest_ = nullptr;
  size_t count_ = 0;
};

static_assert(std::is_trivially_destructible_v<BlockCache>);
constinit BlockCache gBlockCache(XmlArena::kLargestBlockBytes, XmlArena::kCachedBytesBound);

// At unload (or exit) the blocks go back to the heap: a library unloaded and loaded again
// leaves none behind, and the arenas of objects destroyed after this one keep nothing.
struct CloseAtUnload {
  ~CloseAtUnload() { gBlockCache.ReleaseAll(true); }
} gCloseAtUnload;
}  // namespace

size_t XmlArena::CachedBlockBytes() { return gBlockCache.Bytes(); }
size_t XmlArena::ReleaseCachedBlocks() { return gBlockCache.ReleaseAll(); }

XmlArena::~XmlArena() {
  const size_t smaller = std::min(blocks_.size(), kFirstLargestBlock);
  for (size_t i = 0; i < smaller; ++i) ::operator delete(blocks_[i]);
  const size_t kept = gBlockCache.Keep(blocks_.data() + smaller, blocks_.size() - smaller);
  for (size_t i = smaller + kept; i < blocks_.size(); ++i) ::operator delete(blocks_[i]);
  for (OwnBlock* own = ownBlocks_.next; own != &ownBlocks_;) {
    OwnBlock* next = own->next;
    ::operator delete(own);
    own = next;
  }
}

void XmlArena::Release() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

inline void* XmlArena::Carve(size_t bytes, size_t alignment) {
  if (void* piece = CarveSmall(bytes, alignment)) return piece;
  return CarveFromBlock(bytes, alignment);
}

void* XmlArena::do_allocate(size_t bytes, size_t alignment) {
  if (!Shared()) return Carve(bytes, alignment);
  std::lock_guard<std::mutex> hold(lock_);
  return Carve(bytes, alignment);
}

void XmlArena::do_deallocate(void* p, size_t bytes, size_t alignment) {
  std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
  if (Shared()) hold.lock();
  if (bytes >= kOwnBlockBytes - alignment) return FreeOwn(p);
  // Other carved memory returns with the arena, or sooner to a request of its size.
  if (alignment > kGrain || bytes == 0 || bytes > kReusedBytes) return;
  auto* piece = static_cast<FreePiece*>(p);
  FreePiece*& list = freePieces_[(bytes + kGrain - 1) / kGrain];
  piece->next = list;
  list = piece;
}

// Past CarveSmall: its list was empty and the current block had no room.
void* XmlArena::CarveFromBlock(size_t bytes, size_t alignment) {
  if (bytes >= kOwnBlockBytes - alignment) return AllocateOwn(bytes);
  bytes = PieceBytes(bytes);
  alignment = std::max(alignment, kGrain);
  auto at = reinterpret_cast<uintptr_t>(next_);
  uintptr_t aligned = (at + alignment - 1) & ~(uintptr_t{alignment} - 1);
  if (next_ == nullptr || aligned + bytes > reinterpret_cast<uintptr_t>(end_)) {
    // Room for the record first, so that a block is never left unrecorded.
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<size_t>(16, 2 * blocks_.size()));
    // A request may be larger than the block now due (but not than kOwnBlockBytes).
    const size_t blockBytes = std::max(nextBlockBytes_, bytes + alignment);
    void* cached = blockBytes == kLargestBlockBytes ? gBlockCache.Take() : nullptr;
    char* block = static_cast<char*>(cached != nullptr ? cached : ::operator new(blockBytes));
    blocks_.push_back(block);
    next_ = block;
    end_ = block + blockBytes;
    if (nextBlockBytes_ < kLargestBlockBytes) nextBlockBytes_ *= 2;
    at = reinterpret_cast<uintptr_t>(next_);
    aligned = (at + alignment - 1) & ~(uintptr_t{alignment} - 1);
  }
  next_ = reinterpret_cast<char*>(aligned + bytes);
  return reinterpret_cast<void*>(aligned);
}

void* XmlArena::AllocateOwn(size_t bytes) {
  if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
  auto* own = static_cast<OwnBlock*>(::operator new(kOwnHeader + bytes));
  own->previous = &ownBlocks_;
  own->next = ownBlocks_.next;
  ownBlocks_.next->previous = own;
  ownBlocks_.next = own;
  return reinterpret_cast<char*>(own) + kOwnHeader;
}

void XmlArena::FreeOwn(void* p) {
  auto* own = reinterpret_cast<OwnBlock*>(static_cast<char*>(p) - kOwnHeader);
  own->previous->next = own->next;
  own->next->previous = own->previous;
  ::operator delete(own);
}

}  // namespace Common
