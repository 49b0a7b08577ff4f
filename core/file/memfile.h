// Common::MemoryFile: a growable byte buffer with the whole rio_file interface, so that
// code written against file interfaces can produce a document in memory. Its content
// never exceeds kMaxSize; a write reaching the limit shows as a short count. Like every
// file object, it is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "core/include/file/file.h"

namespace Common {

class MemoryFile : public rio_file {
 public:
  static constexpr uint64_t kMaxSize = 0x40000000;  // 1 GiB

  // A new, empty memory file owned by the caller.
  static MemoryFile* Create();

  // The first byte of the content, or null when it is empty; valid until the content
  // next changes.
  virtual const void* GetData() = 0;

  // Writes all of bytes as o_file::Write(buffer, length) does, with the same count and
  // errors. While the file is still empty and at its start, the content takes over the
  // buffer of bytes (when at least half of it is used) instead of copying it; bytes is
  // left empty either way.
  virtual uint64_t WriteAll(std::string& bytes) = 0;
};

}  // namespace Common
