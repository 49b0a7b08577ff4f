// DynamicBuffer: capacity grows to the larger of the need and 1.5 times the old one, or
// is reserved ahead.
#include "core/common/dynamic_buffer.h"

#include <cstring>
#include <new>

namespace Common {

// Never shrinks. The old block is replaced only after the copy, so a failed allocation leaves the
// contents intact.
bool DynamicBuffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
  if (!bigger) return false;
  if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
  return true;
}

bool DynamicBuffer::Append(const void* data, size_t length) {
  if (length > SIZE_MAX - size_) return false;
  const size_t needed = size_ + length;
  if (needed > capacity_) {
    // With capacity 100, a need of 110 grows to 150 and a need of 190 to exactly 190.
    const size_t grown = capacity_ + capacity_ / 2;
    if (!Reserve(needed > grown ? needed : grown)) return false;
  }
  if (length != 0) {
    // Null data appends length zero bytes.
    if (data != nullptr) std::memcpy(data_.get() + size_, data, length);
    else std::memset(data_.get() + size_, 0, length);
  }
  size_ = needed;
  return true;
}

void DynamicBuffer::WriteAt(size_t offset, const void* data, size_t length) {
  // A range that passes the end is dropped whole, without a report; WriteAt never grows the
  // buffer.
  if (offset > size_ || length > size_ - offset || length == 0) return;
  std::memcpy(data_.get() + offset, data, length);
}

// The size is reset too, so a caller must read it beforehand.
std::unique_ptr<uint8_t[]> DynamicBuffer::Release() {
  size_ = capacity_ = 0;
  return std::move(data_);
}

}  // namespace Common
