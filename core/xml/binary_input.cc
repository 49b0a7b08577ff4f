// Pulling binary XML bytes from a file, with the limits that keep a corrupt or hostile
// document from making the reader allocate or loop without bound.
#include "core/xml/binary_input.h"

#include <algorithm>

#include "core/include/file/file.h"
#include "core/xml/xml_element.h"

namespace Common {

namespace {
constexpr size_t kChunk = 65536;
constexpr int kMaxNumberBytes = 5;
}  // namespace

bool BinaryXmlInput::Fill(size_t count) {
  if (!Ok()) return false;
  size_t available = buffer_.size() - next_;
  // Reading ahead may already have pulled bytes beyond the limit.
  if (pulled_ + (count - available) > kMaxXmlDocumentBytes) {
    Fail(XmlReadStatus::kTooLarge);
    return false;
  }
  // Consumed bytes are dropped once they make up most of the buffer.
  if (next_ >= kChunk && next_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
  }
  while (available < count) {
    const size_t want = std::max(kChunk, std::min(count - available, kChunk * 16));
    const size_t size = buffer_.size();
    buffer_.resize(size + want);
    uint64_t got = 0;
    file_.Read(buffer_.data() + size, want, got);
    if (got > want) got = 0;
    buffer_.resize(size + static_cast<size_t>(got));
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

bool BinaryXmlInput::ReadNumber(uint32_t& value) {
  value = 0;
  for (int i = 0; i < kMaxNumberBytes; ++i) {
    uint8_t byte = 0;
    if (!ReadByte(byte)) return false;
    value |= uint32_t{byte & 0x7Fu} << (7 * i);
    if ((byte & 0x80) == 0) return true;
  }
  // No writer produces more than five bytes for a 32-bit number.
  Fail(XmlReadStatus::kBadBinary);
  return false;
}

bool BinaryXmlInput::ReadBytes(uint32_t length, std::string_view& bytes) {
  if (buffer_.size() - next_ < length && !Fill(length)) return false;
  bytes = std::string_view(buffer_.data() + next_, length);
  next_ += length;
  return true;
}

}  // namespace Common
