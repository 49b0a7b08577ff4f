// Test support: a restore chunk source over chunks held in memory, counting how many
// chunks it handed out and how many came back released.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/file/backup.h"

namespace Testing {

class MemoryChunks : public RestoreHelpers::chunk_source {
 public:
  MemoryChunks() = default;
  MemoryChunks(std::initializer_list<std::pair<uint8_t, std::string>> chunks) : chunks_(chunks) {}

  MemoryChunks& Add(uint8_t type, std::string payload) {
    chunks_.emplace_back(type, std::move(payload));
    return *this;
  }

  RestoreHelpers::restore_chunk* NextChunk(uint8_t& type) override {
    if (next_ == chunks_.size()) return nullptr;
    type = chunks_[next_].first;
    current_.Start(&chunks_[next_].second);
    ++next_;
    return &current_;
  }

  // Hands the same chunks out again from the first.
  void Rewind() { next_ = 0; }

  size_t delivered() const { return next_; }
  size_t released() const { return current_.released; }

  // The restore arguments for this source.
  RestoreHelpers::restore_arguments Arguments(uint32_t flags = 0,
                                              RestoreHelpers::cancel_check* cancel = nullptr) {
    return RestoreHelpers::restore_arguments{this, cancel, flags};
  }

 private:
  class Chunk : public i_file, public RestoreHelpers::restore_chunk {
   public:
    using i_file::Read;
    void Start(const std::string* bytes) {
      ClearError();
      bytes_ = bytes;
      at_ = 0;
    }
    void Read(void* buffer, uint64_t length, uint64_t& count) override {
      count = ErrorPending() ? 0 : std::min<uint64_t>(length, bytes_->size() - at_);
      std::memcpy(buffer, bytes_->data() + at_, count);
      at_ += count;
    }
    i_file& Payload() override { return *this; }
    void Release() override { ++released; }
    size_t released = 0;

   private:
    const std::string* bytes_ = nullptr;
    size_t at_ = 0;
  };

  std::vector<std::pair<uint8_t, std::string>> chunks_;
  size_t next_ = 0;
  Chunk current_;
};

// Cancels once it was asked more than allowed times.
class CancelAfter : public RestoreHelpers::cancel_check {
 public:
  explicit CancelAfter(int allowed) : allowed_(allowed) {}
  bool Canceled() override { return asked_++ >= allowed_; }

 private:
  int allowed_;
  int asked_ = 0;
};

}  // namespace Testing
