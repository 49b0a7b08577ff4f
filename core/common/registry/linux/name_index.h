// NameIndex: an open-addressing table from registry name hashes to entry numbers, so
// that one of many children, or of many rows of a merge, is found by name in constant
// time. The table keeps hashes only; the caller tells whether an entry really holds
// the name, so names that RegistryNamesEqual calls equal must hash alike
// (RegistryNameHash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Common::Registry {

class NameIndex {
 public:
  static constexpr size_t kNone = ~size_t{0};

  // The first entry filed under hash for which holds(entry) is true; kNone when none is.
  template <typename Holds>
  size_t Find(uint64_t hash, Holds&& holds) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = Tag(hash);
    for (size_t at = tag & mask; slots_[at].entry != kEmpty; at = (at + 1) & mask) {
      if (slots_[at].tag == tag && holds(size_t(slots_[at].entry))) return slots_[at].entry;
    }
    return kNone;
  }

  // Files entry under hash. The caller has made sure that no entry holds its name.
  // Entries stay below 2^32 - 1: no document holds that many elements.
  void Insert(uint64_t hash, size_t entry);
  // Room for count entries in all, so that inserting them never grows the table.
  void Reserve(size_t count);

 private:
  // Slots are 8 bytes, so that a large table stays as small as it can in the caches.
  // 32 bits of the hash are kept: their low bits pick the slot, and all of them skip
  // most other names without looking at them.
  static constexpr uint32_t kEmpty = ~uint32_t{0};
  struct Slot {
    uint32_t tag;
    uint32_t entry;
  };
  static uint32_t Tag(uint64_t hash) { return uint32_t(hash >> 32); }
  // Doubles the table, which is kept at most four fifths full: probes for names that
  // are there then stay within a cache line or two.
  void Grow();
  void Resize(size_t size);  // size: a power of two that holds count_ entries
  void Place(Slot slot);

  std::vector<Slot> slots_;  // a power of two in size, or empty
  size_t count_ = 0;
};

}  // namespace Common::Registry
