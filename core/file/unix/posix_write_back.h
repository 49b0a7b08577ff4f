// Early write-back of a file's data while it is being copied in, for copies that end
// with a flush: the flush then finds little left to write.
#pragma once

#include <cstdint>

#include "core/file/backup.h"

class posix_write_back final : public RestoreHelpers::copy_progress {
 public:
  // Write-back is started every kStep bytes: large enough for long requests to the
  // disk, small enough that the dirty pages never pile up.
  static constexpr uint64_t kStep = 8 << 20;

  // Follows one copy into fd.
  explicit posix_write_back(int fd) : fd_(fd) {}
  void Written(uint64_t total) override;

 private:
  int fd_;
  uint64_t started_ = 0;  // bytes of the copy whose write-back has been started
};
