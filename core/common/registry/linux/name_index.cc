// The growth and placement of NameIndex slots.
#include "core/common/registry/linux/name_index.h"

#include <utility>

namespace Common::Registry {

void NameIndex::Insert(uint64_t hash, size_t entry) {
  // Four fifths in whole numbers: with 16 slots, entry 12 gives 60 against 64 and fits, entry 13
  // gives 65 and grows.
  if (5 * (count_ + 1) > 4 * slots_.size()) Grow();
  Place({Tag(hash), uint32_t(entry)});
  ++count_;
}

void NameIndex::Reserve(size_t count) {
  size_t size = slots_.empty() ? 16 : slots_.size();
  while (5 * count > 4 * size) size *= 2;
  if (size != slots_.size()) Resize(size);
}

void NameIndex::Grow() { Resize(slots_.empty() ? 16 : 2 * slots_.size()); }

void NameIndex::Resize(size_t size) {
  // The mask depends on the size, so old slots must be placed anew; count_ stays.
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size, {0, kEmpty}));
  for (const Slot& slot : old) {
    if (slot.entry != kEmpty) Place(slot);
  }
}

void NameIndex::Place(Slot slot) {
  const size_t mask = slots_.size() - 1;
  // The fill limit leaves an empty slot, which ends the probe.
  size_t at = slot.tag & mask;
  while (slots_[at].entry != kEmpty) at = (at + 1) & mask;
  slots_[at] = slot;
}

}  // namespace Common::Registry
