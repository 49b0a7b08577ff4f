// The one implementation of Common::MemoryFile: content and a position that may lie
// below 0 or beyond the end.
#include "core/file/memfile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/file/file_codes.h"
#include "core/file/source_tags.h"

namespace Common {
namespace {

constexpr const SourceFile& kSource = FileSource::kMemFile;

class MemoryFileImpl final : public MemoryFile {
 public:
  using i_file::Read;
  using o_file::Write;

  void Read(void* buffer, uint64_t length, uint64_t& count) override {
    count = 0;
    if (ErrorPending() || length == 0 || position_ < 0) return;
    const uint64_t position = static_cast<uint64_t>(position_);
    if (position >= content_.size()) return;
    const uint64_t n = std::min<uint64_t>(length, content_.size() - position);
    std::memcpy(buffer, content_.data() + position, n);
    position_ += static_cast<int64_t>(n);
    count = n;
  }

  const void* GetData() override { return content_.empty() ? nullptr : content_.data(); }

  // Positions wrap instead of overflowing; a wrapped position reads and writes nothing.
  int64_t SeekSet(int64_t offset) override { return position_ = offset; }
  int64_t SeekCur(int64_t offset) override { return position_ = Add(position_, offset); }
  int64_t SeekEnd(int64_t offset) override {
    return position_ = Add(static_cast<int64_t>(content_.size()), offset);
  }
  uint64_t GetSize() override { return content_.size(); }

  void Write(const void* buffer, uint64_t length, uint64_t& count) override {
    count = 0;
    if (ErrorPending() || length == 0) return;
    const uint64_t position = static_cast<uint64_t>(position_);
    if (position >= kMaxSize) return;
    const uint64_t n = std::min<uint64_t>(length, kMaxSize - position);
    if (!Place(position, static_cast<const char*>(buffer), n)) {
      SetError(FileError(FileCode::kNotEnoughMemory, kSource.At("Write", 99)));
      return;
    }
    position_ += static_cast<int64_t>(n);
    count = n;
  }

  uint64_t WriteAll(std::string& bytes) override {
    // A buffer mostly empty is copied instead, so that a small document does not keep
    // the room its writer reserved.
    const bool takeOver = content_.empty() && position_ == 0 && bytes.size() <= kMaxSize &&
                          bytes.size() >= bytes.capacity() / 2;
    if (!takeOver || ErrorPending()) {
      const uint64_t count = o_file::Write(bytes.data(), bytes.size());
      bytes.clear();
      return count;
    }
    content_.swap(bytes);
    bytes.clear();
    position_ = static_cast<int64_t>(content_.size());
    return content_.size();
  }

  void Truncate(uint64_t length) override {
    if (ErrorPending() || length == content_.size()) return;
    if (length > kMaxSize) {
      SetError(FileError(FileCode::kWriteError, kSource.At("Truncate", 110)));
      return;
    }
    if (length < content_.size()) {
      content_.resize(length);
    } else if (!Grow(length)) {
      SetError(FileError(FileCode::kNotEnoughMemory, kSource.At("Truncate", 122)));
    }
  }

 private:
  static int64_t Add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
  }

  // Room for size bytes, growing geometrically so that sequential writes stay linear.
  // Throws std::bad_alloc, before anything changed, when memory is short.
  void Reserve(uint64_t size) {
    if (size > content_.capacity())
      content_.reserve(std::max<uint64_t>(size, std::min<uint64_t>(content_.capacity() * 2, kMaxSize)));
  }

  // Writes n bytes at position, zero-filling a gap before it; false (content
  // unchanged) when memory is short.
  bool Place(uint64_t position, const char* data, uint64_t n) {
    try {
      Reserve(position + n);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (position > content_.size()) content_.resize(position);
    const uint64_t overlap = std::min<uint64_t>(n, content_.size() - position);
    std::memcpy(content_.data() + position, data, overlap);
    content_.append(data + overlap, n - overlap);
    return true;
  }

  // Extends the content with zero bytes to size; false (content unchanged) when memory
  // is short.
  bool Grow(uint64_t size) {
    try {
      Reserve(size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    content_.resize(size);
    return true;
  }

  std::string content_;
  int64_t position_ = 0;
};

}  // namespace

MemoryFile* MemoryFile::Create() { return new MemoryFileImpl(); }

}  // namespace Common
