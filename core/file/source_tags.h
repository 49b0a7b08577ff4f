// The source tags the file layer raises errors with, one constant per tag. The tags
// (and the lines given with them) are what a reader of an error sees as its place.
#pragma once

#include <brisko/error.h>

namespace FileSource {
inline constexpr Common::SourceFile kPosix{"core/file/unix/posixsp"};
inline constexpr Common::SourceFile kFileInterface{"core/include/file/file"};
inline constexpr Common::SourceFile kDirInterface{"core/include/file/dir"};
inline constexpr Common::SourceFile kDir{"core/file/dir"};
inline constexpr Common::SourceFile kFileObject{"core/common/file_object"};
inline constexpr Common::SourceFile kMemFile{"core/file/memfile"};
inline constexpr Common::SourceFile kBackup{"core/file/backup"};
inline constexpr Common::SourceFile kPosixBackup{"core/file/unix/posix_backup"};
}  // namespace FileSource
