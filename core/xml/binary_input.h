// BinaryXmlInput: the bytes of a binary XML document, pulled from an i_file in pieces.
// Every length is checked against the document limit before anything is read, and a
// buffer only ever grows by bytes that really arrived, so a length field cannot make
// the reader allocate more than the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/xml/xml_reader.h"

class i_file;

namespace Common {

class BinaryXmlInput {
 public:
  explicit BinaryXmlInput(i_file& file) : file_(file) {}

  // False once any read failed; the reason is then in Status.
  bool Ok() const { return status_ == XmlReadStatus::kOk; }
  XmlReadStatus Status() const { return status_; }
  // Ends decoding with a reason (the first reason stays).
  void Fail(XmlReadStatus reason) {
    if (status_ == XmlReadStatus::kOk) status_ = reason;
  }

  [[gnu::always_inline]] bool ReadByte(uint8_t& byte) {
    if (next_ == end_ && !Fill(1)) return false;
    byte = static_cast<uint8_t>(*next_++);
    return true;
  }

  // A variable-length number: 7 bits per byte, low group first, at most five bytes.
  // Most numbers are one buffered byte, taken here without a call.
  [[gnu::always_inline]] bool ReadNumber(uint32_t& value) {
    if (next_ < end_ && static_cast<uint8_t>(*next_) < 0x80) {
      value = static_cast<uint8_t>(*next_++);
      return true;
    }
    // Returned rather than written through a reference, so that a number read inline
    // stays in a register.
    const int64_t number = ReadLongNumber();
    if (number < 0) return false;
    value = static_cast<uint32_t>(number);
    return true;
  }

  // Bytes read ahead and not yet taken.
  size_t Buffered() const { return static_cast<size_t>(end_ - next_); }

  // The bytes read ahead and not yet taken, valid until the next read that pulls more
  // (Pulls tells whether one has).
  std::string_view Unread() const { return std::string_view(next_, Buffered()); }
  uint64_t Pulls() const { return pulls_; }

  // Bytes taken from the input so far (read ahead bytes not included).
  uint64_t Consumed() const { return pulled_ - Buffered(); }

  // length bytes; the view stays valid until the next read.
  [[gnu::always_inline]] bool ReadBytes(uint32_t length, std::string_view& bytes) {
    if (Buffered() < length && !Fill(length)) return false;
    bytes = std::string_view(next_, length);
    next_ += length;
    return true;
  }

  // For an item read in pieces: fails as too large when count more bytes would take the
  // document beyond the limit, so that a length field is refused before it is read.
  bool Admit(uint64_t count);
  // The unread bytes, at least atLeast of them (read when fewer are buffered), and
  // Skip to take the first count of them; the view stays valid until the next read.
  bool Peek(size_t atLeast, std::string_view& bytes) {
    if (Buffered() < atLeast && !Fill(atLeast)) return false;
    bytes = Unread();
    return true;
  }
  void Skip(size_t count) { next_ += count; }

 private:
  // The number, or -1 when the input ends or the number is too long.
  int64_t ReadLongNumber();
  // Makes at least count unread bytes available.
  bool Fill(size_t count);
  // Points next_ and end_ at those offsets of the buffer.
  void Point(size_t first, size_t size);

  i_file& file_;
  // Bytes pulled and not yet dropped: those up to end_ of capacity_ are filled (never
  // zeroed first: the file writes straight into them), next_ is the first unread one.
  // Pointers rather than indices, so that a read takes no base address.
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  uint64_t pulled_ = 0;
  // Calls that made room or pulled bytes, each of which may move the buffered bytes.
  uint64_t pulls_ = 0;
  XmlReadStatus status_ = XmlReadStatus::kOk;
};

}  // namespace Common
