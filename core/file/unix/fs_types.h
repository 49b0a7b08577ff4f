// Short names of file-system types, from the magic number statfs reports (f_type).
#pragma once

#include <cstdint>

namespace Common {

// The name of the file system with this magic number; "" for one not in the table.
// ext3 and ext4 share the ext2 magic number and are reported as "ext2".
const char* GetFileSystemName(uint32_t magic);

}  // namespace Common
