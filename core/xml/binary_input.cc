// Pulling binary XML bytes from a file, with the limits that keep a corrupt or hostile
// document from making the reader allocate or loop without bound.
#include "core/xml/binary_input.h"

#include <algorithm>
#include <cstring>

#include "core/include/file/file.h"
#include "core/xml/xml_element.h"

namespace Common {

namespace {
constexpr size_t kChunk = 65536;
constexpr int kMaxNumberBytes = 5;
}  // namespace

bool BinaryXmlInput::Admit(uint64_t count) {
  // Reading ahead may already have pulled bytes beyond the limit: what counts is where
  // the item ends.
  if (Consumed() + count <= kMaxXmlDocumentBytes) return true;
  Fail(XmlReadStatus::kTooLarge);
  return false;
}

bool BinaryXmlInput::Fill(size_t count) {
  if (!Ok() || !Admit(count)) return false;
  ++pulls_;
  size_t available = size_ - next_;
  // Consumed bytes are dropped once they make up most of the buffer, or once a chunk no
  // longer fits behind the unread ones: the buffer then keeps its first size for as long
  // as the items fit in it, and a document costs one allocation.
  if ((next_ >= kChunk && next_ * 2 >= size_) || (next_ != 0 && size_ + kChunk > capacity_)) {
    std::memmove(buffer_.get(), buffer_.get() + next_, available);
    size_ = available;
    next_ = 0;
  }
  while (available < count) {
    const size_t needed = count - available;
    size_t want = std::max(kChunk, std::min(needed, kChunk * 16));
    // A read that the room left holds takes that room, however short of a chunk.
    if (size_ + want > capacity_ && capacity_ - size_ >= needed) want = capacity_ - size_;
    if (size_ + want > capacity_) {
      const size_t capacity = std::max(capacity_ * 2, size_ + want);
      std::unique_ptr<char[]> bigger(new char[capacity]);
      if (size_ != 0) std::memcpy(bigger.get(), buffer_.get(), size_);
      buffer_ = std::move(bigger);
      capacity_ = capacity;
    }
    uint64_t got = 0;
    file_.Read(buffer_.get() + size_, want, got);
    if (got > want) got = 0;
    size_ += static_cast<size_t>(got);
    pulled_ += got;
    available += static_cast<size_t>(got);
    if (file_.ErrorPending()) {
      Fail(XmlReadStatus::kInputError);
      return false;
    }
    if (got == 0) {
      // The exact read of the file layer reports the end of the file in its own words.
      char probe = 0;
      file_.Read(&probe, 1);
      Fail(XmlReadStatus::kInputError);
      return false;
    }
  }
  return true;
}

int64_t BinaryXmlInput::ReadLongNumber() {
  uint32_t value = 0;
  for (int i = 0; i < kMaxNumberBytes; ++i) {
    uint8_t byte = 0;
    if (!ReadByte(byte)) return -1;
    value |= uint32_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  // No writer produces more than five bytes for a 32-bit number.
  Fail(XmlReadStatus::kBadBinary);
  return -1;
}

}  // namespace Common
