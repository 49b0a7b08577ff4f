// XmlArena: the memory of one parsed or copied document. Elements, their arrays and
// their texts are carved out of large blocks and given back all at once when the last
// tree that uses the arena is destroyed, so freeing a document costs a walk over its
// elements and a few block releases instead of one free per string. Alignments up to
// 16 bytes are kept, which is all the element model asks for. Freed full-size blocks
// wait in a small process-wide cache for the next document's arena.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <mutex>
#include <vector>

#include "core/xml/xml_string.h"

namespace Common {

class XmlArena final : public std::pmr::memory_resource {
 public:
  // A new arena with one reference, held by the tree it is made for.
  static XmlArena* Create() { return new XmlArena(); }

  XmlArena(const XmlArena&) = delete;
  XmlArena& operator=(const XmlArena&) = delete;

  // One reference per tree (a document, or a part taken out of it) whose root lives
  // here; the last release frees all the memory.
  void AddReference() { references_.fetch_add(1, std::memory_order_relaxed); }
  void Release();

  // Set once an element of the heap or of another arena has joined a tree of this
  // arena: only then must destroying such a tree look for parts that live elsewhere.
  void MarkMixed() { mixed_.store(true, std::memory_order_relaxed); }
  bool Mixed() const { return mixed_.load(std::memory_order_relaxed); }

  // allocate for the element code, which knows its memory is an arena, without the
  // virtual call in the common case: bytes at the alignment of XmlRep.
  [[gnu::always_inline]] void* AllocatePiece(size_t bytes) {
    if (!Shared()) {
      if (void* piece = CarveSmall(bytes, alignof(XmlRep))) return piece;
    }
    return allocate(bytes, alignof(XmlRep));
  }
  // AllocatePiece for a reader that fills a new tree, which no other thread reaches
  // yet: the room comes straight from the current block, without a look at the lock or
  // at the pieces given back, which later requests take.
  [[gnu::always_inline]] void* AllocateFreshPiece(size_t bytes) {
    const size_t spanned = PieceBytes(bytes);
    if (bytes - 1 < kReusedBytes && spanned <= static_cast<size_t>(end_ - next_)) return TakeFromBlock(spanned);
    return AllocatePiece(bytes);
  }

  // The header every empty string of the arena points to.
  XmlRep* EmptyRep() { return &emptyRep_.rep; }
  // A shared array header holding one empty text: the texts of every new element,
  // which most elements keep as they are.
  XmlRep* OneEmptyTextRep() { return &oneEmptyText_.rep; }

  // Pieces up to this many bytes are handed out again once freed (see do_deallocate);
  // any piece carved at once may be split into several of them, each freed alone.
  static constexpr size_t kSmallPieceBytes = 1024;
  // The room a small piece of bytes takes: a part carved together with others must
  // span this much, so that it can be freed alone.
  static constexpr size_t PieceBytes(size_t bytes) { return (bytes + kGrain - 1) / kGrain * kGrain; }

  // For a reader (see AllocateFreshPiece), room for two parts of an element (each of at
  // least one byte, or the two of them small): one piece while they fit among the small
  // pieces, the second part after the first, each freed alone later; two pieces beyond
  // that, as a larger piece is freed only whole. On failure nothing is kept.
  struct Pieces {
    void* first;
    void* second;
  };
  Pieces AllocateFreshPieces(size_t firstBytes, size_t secondBytes) {
    const size_t spanned = PieceBytes(firstBytes);
    if (spanned + secondBytes <= kSmallPieceBytes) {
      char* room = static_cast<char*>(AllocateFreshPiece(spanned + secondBytes));
      return {room, room + spanned};
    }
    void* first = AllocateFreshPiece(firstBytes);
    try {
      return {first, AllocateFreshPiece(secondBytes)};
    } catch (...) {
      deallocate(first, firstBytes, alignof(XmlRep));
      throw;
    }
  }

  // Below the size the C library maps on its own, so that blocks are reused from its
  // heap instead of being mapped and faulted in anew for every document.
  static constexpr size_t kLargestBlockBytes = 64 * 1024;
  // The full-size blocks of freed arenas are kept, up to this many bytes, and taken by
  // the next arenas before the heap is asked. A process that reads and writes back its
  // documents in turn then reuses pages it already has: the C library would otherwise
  // hand the top of its heap back to the kernel after each document, and the next
  // document would fault every page in again. A read document of 100,000 registry values
  // (5.9 MB of text) takes 18.3 MiB of such blocks, and one built up value by value
  // 28 MiB: both fit. The cache holds only what the process's own documents gave back,
  // so a host that reads small documents keeps little, and at most half of what the C
  // library itself keeps idle at its heap top once it has seen a large block freed (its
  // trim threshold then reaches 64 MiB); ReleaseCachedBlocks hands it back on demand.
  static constexpr size_t kCachedBytesBound = 32 * 1024 * 1024;
  // Bytes the cache holds now.
  static size_t CachedBlockBytes();
  // Gives every cached block back to the heap, e.g. before measuring what a parse needs
  // or when the process is done with documents for a while; returns the bytes given.
  static size_t ReleaseCachedBlocks();

 private:
  XmlArena() = default;
  ~XmlArena() override;

  // A block of its own for a request this large, freed as soon as it is given back:
  // a long text that grows by doubling leaves no trail of copies behind.
  static constexpr size_t kOwnBlockBytes = 32 * 1024;
  static constexpr size_t kFirstBlockBytes = 2 * 1024;
  // Block sizes double from the first, so that every block from this one on is of the
  // largest size: the ones the cache takes and gives.
  static constexpr size_t kFirstLargestBlock = std::countr_zero(kLargestBlockBytes / kFirstBlockBytes);
  static_assert(std::has_single_bit(kLargestBlockBytes / kFirstBlockBytes));

  struct OwnBlock {
    OwnBlock* previous;
    OwnBlock* next;
  };
  // Pieces given back (arrays and strings that grew) are handed out again for requests
  // of the same rounded size: a reader's growing arrays leave no waste behind.
  static constexpr size_t kGrain = 8;
  // How far ahead of the carving the lines are asked for: a few elements of a tree.
  static constexpr size_t kPrefetchBytes = 1024;
  static constexpr size_t kReusedBytes = kSmallPieceBytes;
  struct FreePiece {
    FreePiece* next;
  };

  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* p, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
  // A small request from its list or the current block (CarveSmall, inlined: the common
  // case), anything else from a block of its own or a new one (CarveFromBlock).
  void* Carve(size_t bytes, size_t alignment);
  void* CarveSmall(size_t bytes, size_t alignment);
  // Hands out the next bytes of the current block, which has room for them (whole
  // grains).
  void* TakeFromBlock(size_t bytes);
  void* CarveFromBlock(size_t bytes, size_t alignment);
  void* AllocateOwn(size_t bytes);
  void FreeOwn(void* p);
  // Several trees share the arena once a part has been taken out of a document; they
  // may then be used on different threads, so allocation takes the lock.
  bool Shared() const { return references_.load(std::memory_order_acquire) > 1; }

  std::atomic<size_t> references_{1};
  std::atomic<bool> mixed_{false};
  std::mutex lock_;
  // The free room of the current block; every piece carved from it spans whole grains,
  // so next_ stays at the grain.
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t nextBlockBytes_ = kFirstBlockBytes;
  std::vector<void*> blocks_;
  FreePiece* freePieces_[kReusedBytes / kGrain + 1] = {};
  OwnBlock ownBlocks_{&ownBlocks_, &ownBlocks_};
  XmlEmptyRep emptyRep_{{this, 0, 0}};
  struct {
    XmlRep rep;
    XmlText text;
  } oneEmptyText_{{this, 1, 0}, XmlText(XmlSharedEmpty{&emptyRep_.rep})};
};

[[gnu::always_inline]] inline void* XmlArena::CarveSmall(size_t bytes, size_t alignment) {
  if (alignment > kGrain || bytes == 0 || bytes > kReusedBytes) return nullptr;
  // Sizes are rounded up to the grain, so that a piece fits every request of its list.
  const size_t slot = (bytes + kGrain - 1) / kGrain;
  if (FreePiece* piece = freePieces_[slot]) {
    freePieces_[slot] = piece->next;
    return piece;
  }
  // next_ is at the grain already (see CarveFromBlock), and null only with end_.
  if (slot * kGrain > static_cast<size_t>(end_ - next_)) return nullptr;
  return TakeFromBlock(slot * kGrain);
}

[[gnu::always_inline]] inline void* XmlArena::TakeFromBlock(size_t bytes) {
  void* piece = next_;
  next_ += bytes;
  // Carving walks forward through room nobody has touched lately: asking for the lines
  // ahead for writing hides their misses from a reader that fills a tree fast.
  __builtin_prefetch(next_ + kPrefetchBytes, 1);
  return piece;
}

}  // namespace Common
