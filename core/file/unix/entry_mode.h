// What a stat record tells in the file layer's terms: the entry type code of its mode,
// and its times in milliseconds since 1970.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>

#include "core/include/file/dir.h"

namespace posix_entry {

inline uint32_t TypeFromMode(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR: return entry_type::kDirectory;
    case S_IFCHR: return entry_type::kCharDevice;
    case S_IFBLK: return entry_type::kBlockDevice;
    case S_IFIFO: return entry_type::kFifo;
    case S_IFLNK: return entry_type::kSymLink;
    case S_IFSOCK: return entry_type::kSocket;
    default: return entry_type::kRegular;
  }
}

inline int64_t Milliseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

}  // namespace posix_entry
