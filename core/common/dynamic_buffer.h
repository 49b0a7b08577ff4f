// A growing byte buffer for building serialised forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Common {

class NonCopyable {
 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;

 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;
};

class DynamicBuffer : private NonCopyable {
 public:
  // Appends length bytes; a null data appends that many zero bytes. False when memory
  // is short (the buffer is then unchanged).
  bool Append(const void* data, size_t length);
  // Makes room for capacity bytes in all, so appends up to it allocate nothing. False
  // when memory is short (the buffer is then unchanged).
  bool Reserve(size_t capacity);
  // Overwrites bytes already in the buffer; never grows it.
  void WriteAt(size_t offset, const void* data, size_t length);
  size_t Size() const { return size_; }

  const uint8_t* Data() const { return data_.get(); }
  // Hands the bytes to the caller and leaves the buffer empty.
  std::unique_ptr<uint8_t[]> Release();

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace Common
