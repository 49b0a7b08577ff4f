// The document arena: bump allocation from growing blocks, separate blocks for large
// requests, and release of everything with the last reference.
#include "core/xml/xml_arena.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace Common {

namespace {
// Room in front of a separate block for its list links, keeping the caller's
// alignment.
constexpr size_t kOwnHeader = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;
}  // namespace

XmlArena::~XmlArena() {
  for (void* block : blocks_) ::operator delete(block);
  for (OwnBlock* own = ownBlocks_.next; own != &ownBlocks_;) {
    OwnBlock* next = own->next;
    ::operator delete(own);
    own = next;
  }
}

void XmlArena::Release() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

inline void* XmlArena::CarveSmall(size_t bytes, size_t alignment) {
  if (alignment > kGrain || bytes == 0 || bytes > kReusedBytes) return nullptr;
  // Sizes are rounded up to the grain, so that a piece fits every request of its list.
  const size_t slot = (bytes + kGrain - 1) / kGrain;
  if (FreePiece* piece = freePieces_[slot]) {
    freePieces_[slot] = piece->next;
    return piece;
  }
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(next_) + kGrain - 1) & ~(uintptr_t{kGrain} - 1);
  if (next_ == nullptr || aligned + slot * kGrain > reinterpret_cast<uintptr_t>(end_)) return nullptr;
  next_ = reinterpret_cast<char*>(aligned + slot * kGrain);
  return reinterpret_cast<void*>(aligned);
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
  if (alignment <= kGrain && bytes != 0 && bytes <= kReusedBytes) {
    bytes = (bytes + kGrain - 1) / kGrain * kGrain;
    alignment = kGrain;
  }
  auto at = reinterpret_cast<uintptr_t>(next_);
  uintptr_t aligned = (at + alignment - 1) & ~(uintptr_t{alignment} - 1);
  if (next_ == nullptr || aligned + bytes > reinterpret_cast<uintptr_t>(end_)) {
    // The slot first, so that a block is never left unrecorded.
    blocks_.push_back(nullptr);
    // A request may be larger than the block now due (but not than kOwnBlockBytes).
    const size_t blockBytes = std::max(nextBlockBytes_, bytes + alignment);
    char* block = static_cast<char*>(::operator new(blockBytes));
    blocks_.back() = block;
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
