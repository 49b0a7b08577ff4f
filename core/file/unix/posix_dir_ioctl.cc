// posix_dir: the directory IOCTLs: entry times, the backup marker, the device numbers,
// restoring an entry and the file-system type of the volume.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cerrno>

#include "core/file/file_codes.h"
#include "core/file/source_tags.h"
#include "core/file/unix/fs_types.h"
#include "core/file/unix/posix_backup.h"
#include "core/file/unix/posix_calls.h"
#include "core/file/unix/posix_dir.h"
#include "core/file/unix/posix_file_error.h"
#include "core/file/unix/posix_file_times.h"

namespace {

// Answers the control requests of a directory. IOCTL picks a handler by the request code and views
// the header as the larger block that belongs to that code, so the caller must pass a block of the
// matching type. Results go back in the block, the outcome into the directory's error, and unknown
// codes go on to rio_dir.
constexpr const Common::SourceFile& kSource = FileSource::kPosix;
namespace Code = Common::FileCode;
using posix_calls::Sys;

}  // namespace

void posix_dir::IOCTL(ioctl_request& request) {
  switch (request.code) {
    case dir_ioctl::kSetTimes:
      SetTimes(RequestBlock<dir_ioctl::set_times>(request));
      return;
    case dir_ioctl::kBackup:
      // The backup marker needs no work on a directory; clearing the error reports success.
      ClearError();
      return;
    // Despite its name, this code asks for the volume's device numbers here, not for a link's
    // target.
    case dir_ioctl::kGetSymLinkTarget:
      GetDeviceNumbers(RequestBlock<dir_ioctl::device_numbers>(request));
      return;
    case dir_ioctl::kRestore: {
      const auto& restore = RequestBlock<dir_ioctl::restore_file>(request);
      SetError(PosixRestoreFile(*this, GetFullPath(), restore.name, restore.arguments));
      return;
    }
    case dir_ioctl::kGetFileSystemType:
      GetFileSystemType(RequestBlock<dir_ioctl::file_system_type>(request));
      return;
    default:
      rio_dir::IOCTL(request);
  }
}

void posix_dir::SetTimes(const dir_ioctl::set_times& request) {
  const auto at = kSource.At("IOCTL", 1559);
  std::string path;
  if (!EntryPath(request.name, path, Code::kReadError, at)) return;
  struct stat status {};
  if (Sys().lstat(path.c_str(), &status) != 0) {
    SetError(Common::PosixFileError(Code::kReadError, errno, at, path));
    return;
  }
  if (S_ISLNK(status.st_mode)) {
    SetError(Common::NotSupported(kSource.At("IOCTL", 1561)));
    return;
  }
  // Not following links: one swapped in after the lstat gets its own times changed,
  // never its target's.
  const timespec times[2] = {posix_file_times::ToTimespec(request.access_ms), posix_file_times::ToTimespec(request.modify_ms)};
  // utimensat expects the access time first and the modification time second, the reverse of their
  // order in the request block.
  if (Sys().utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    SetError(Common::FileError(Code::kWriteError, kSource.At("IOCTL", 1563)));
}

void posix_dir::GetDeviceNumbers(dir_ioctl::device_numbers& request) {
  std::string path = PathWithSlash();
  struct stat status {};
  // A path that does not exist yet is answered by its nearest existing ancestor.
  while (Sys().stat(path.c_str(), &status) != 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    // Finds the slash before the last component, starting left of the trailing one.
    // "/mnt/data/new/" has 14 characters, so the search starts at index 11, finds index 9 and
    // leaves "/mnt/data/". The size test keeps the unsigned subtraction from wrapping and ends the
    // climb at "/".
    const size_t cut = path.size() >= 3 ? path.rfind('/', path.size() - 3) : std::string::npos;
    if (!missing || cut == std::string::npos) {
      SetError(Common::NotSupported(kSource.At("IOCTL", 1506)));
      return;
    }
    // The slash is kept so that the next round finds the same form of path.
    path.resize(cut + 1);
  }
  request.major = major(status.st_dev);
  request.minor = minor(status.st_dev);
  request.full_path = GetFullPath();
  ClearError();
}

void posix_dir::GetFileSystemType(dir_ioctl::file_system_type& request) {
  const std::string path = PathWithSlash();
  struct statfs volume {};
  if (Sys().statfs(path.c_str(), &volume) != 0) {
    SetError(Common::PosixFileError(Code::kNotSupported, errno, kSource.At("IOCTL", 1618), path));
    return;
  }
  const char* name = Common::GetFileSystemName(static_cast<uint32_t>(volume.f_type));
  // The loop copies the terminating NUL too, so "ext4" fills five units. The block has ten, so a
  // name may have at most nine characters.
  char16_t* out = request.name;
  do {
    *out++ = static_cast<char16_t>(std::toupper(static_cast<unsigned char>(*name)));
  } while (*name++ != '\0');
  ClearError();
}
