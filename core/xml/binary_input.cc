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
  size_t first = static_cast<size_t>(next_ - buffer_.get());
  size_t size = static_cast<size_t>(end_ - buffer_.get());
  size_t available = size - first;
  // Consumed bytes are dropped once they make up most of the buffer, or once a chunk no
  // longer fits behind the unread ones: the buffer then keeps its first size for as long
  // as the items fit in it, and a document costs one allocation.
  if ((first >= kChunk && first * 2 >= size) || (first != 0 && size + kChunk > capacity_)) {
    std::memmove(buffer_.get(), next_, available);
    size = available;
    first = 0;
    Point(first, size);
  }
  while (available < count) {
    const size_t needed = count - available;
    size_t want = std::max(kChunk, std::min(needed, kChunk * 16));
    // A read that the room left holds takes that room, however short of a chunk.
    if (size + want > capacity_ && capacity_ - size >= needed) want = capacity_ - size;
    if (size + want > capacity_) {
      const size_t capacity = std::max(capacity_ * 2, size + want);
      std::unique_ptr<char[]> bigger(new char[capacity]);
      if (size != 0) std::memcpy(bigger.get(), buffer_.get(), size);
      buffer_ = std::move(bigger);
      capacity_ = capacity;
      Point(first, size);
    }
    uint64_t got = 0;
    file_.Read(buffer_.get() + size, want, got);
    if (got > want) got = 0;
    size += static_cast<size_t>(got);
    pulled_ += got;
    available += static_cast<size_t>(got);
    Point(first, size);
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

void BinaryXmlInput::Point(size_t first, size_t size) {
  next_ = buffer_.get() + first;
  end_ = buffer_.get() + size;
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
