// The published current-catalogue pointer; its first 4 bytes hold the block size.
#include "core/common/current_catalogue.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace Common {
namespace {
std::atomic<const std::byte*> g_current{nullptr};
}

// Only the pointer is stored, so the block must stay alive while readers may use it. Its contents
// must be complete before this call.
void PublishCurrentCatalogue(const std::byte* block) noexcept {
  g_current.store(block, std::memory_order_release);
}

const std::byte* CurrentCatalogue() noexcept { return g_current.load(std::memory_order_acquire); }

bool IsInCurrentCatalogue(const void* text) noexcept {
  const std::byte* block = CurrentCatalogue();
  if (block == nullptr || text == nullptr) return false;
  uint32_t size;
  std::memcpy(&size, block, sizeof size);
  auto p = reinterpret_cast<uintptr_t>(text);
  auto b = reinterpret_cast<uintptr_t>(block);
  // Testing p >= b first keeps the unsigned subtraction from wrapping; a size of 100 accepts
  // offsets 0 to 99.
  return p >= b && p - b < size;
}

}  // namespace Common
