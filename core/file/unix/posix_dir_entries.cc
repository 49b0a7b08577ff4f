// posix_dir: the operations that change entries: remove, rename, directories,
// permissions, owner, device nodes and links.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "core/common/error_path_kinds.h"
#include "core/file/file_codes.h"
#include "core/file/source_tags.h"
#include "core/file/unix/name_conversion.h"
#include "core/file/unix/posix_calls.h"
#include "core/file/unix/posix_dir.h"
#include "core/file/unix/posix_file_error.h"
#include "resources/message_catalogue.h"
#include "resources/message_ids.h"

namespace {

// Changes the entries of a directory, one system call per change. An operation turns its name into
// a path through EntryPath, which has already stored the failure when it returns false, then makes
// the call through Sys() and wraps a failing errno and the path into the directory's error. No
// state is kept between operations. The code here writes the error only on failure; no ClearError
// follows a success.
constexpr const Common::SourceFile& kSource = FileSource::kPosix;
namespace Code = Common::FileCode;
using posix_calls::Sys;

// Used when CreateDir gets no rights. mkdir still applies the process umask to it: with umask 027
// the directory ends up as 0750.
constexpr mode_t kDefaultDirMode = 0755;

// File-type bits of the CreateDeviceNode types 0 to 4.
constexpr mode_t kNodeTypes[] = {S_IFREG, S_IFCHR, S_IFBLK, S_IFIFO, S_IFSOCK};

// chmod of the entry itself, never of a link's target. The kernel's fchmodat2 does it
// directly; the C library's fchmodat goes through /proc, which may not be mounted, and
// serves only where fchmodat2 is missing (before Linux 6.6) or filtered out. A genuine
// refusal comes back from either.
int ChangeModeNoFollow(const char* path, mode_t mode) {
  if (Sys().fchmodat2(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW) == 0) return 0;
  // EPERM is ambiguous: a system-call filter may answer it, or the kernel may mean it, so the
  // second call decides. Other failures, such as ENOENT or EOPNOTSUPP, return at once with errno
  // untouched, because SetUnixPermissions reads it next.
  if (errno != ENOSYS && errno != EPERM) return -1;
  return Sys().fchmodat(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

// unlink takes away the name only: a symbolic link goes and its target stays. Directories are
// refused by the kernel and need RemoveDir.
void posix_dir::Remove(const char16_t* name) {
  std::string path;
  if (!EntryPath(name, path, Code::kDeleteError, kSource.At("Remove", 906))) return;
  if (Sys().unlink(path.c_str()) != 0)
    SetError(Common::PosixFileError(Code::kDeleteError, errno, kSource.At("Remove", 908), path));
}

// Both names are resolved against this directory's path. An existing file under newName is
// replaced atomically by rename, without a question or an error.
void posix_dir::Rename(const char16_t* oldName, const char16_t* newName) {
  const auto at = kSource.At("Rename", 921);
  std::string from;
  std::string to;
  // The second conversion is skipped when the first fails, so the stored error describes the first
  // bad name. Nothing is renamed unless both paths are valid.
  if (!EntryPath(oldName, from, Code::kRenameError, at) ||
      !EntryPath(newName, to, Code::kRenameError, at))
    return;
  if (Sys().rename(from.c_str(), to.c_str()) != 0)
    SetError(Common::PosixFileError(Code::kRenameError, errno, kSource.At("Rename", 923), from, to));
}

void posix_dir::CreateDir(const char16_t* name, const access_rights* rights) {
  std::string path;
  if (!EntryPath(name, path, Code::kCreateError, kSource.At("CreateDir", 934))) return;
  if (Sys().mkdir(path.c_str(), rights != nullptr ? rights->mode : kDefaultDirMode) != 0)
    SetError(Common::PosixFileError(Code::kCreateError, errno, kSource.At("CreateDir", 944), path));
}

// rmdir removes an empty directory only; one with entries fails and stays as it was, so callers
// have to empty it first.
void posix_dir::RemoveDir(const char16_t* name) {
  std::string path;
  if (!EntryPath(name, path, Code::kDeleteError, kSource.At("RemoveDir", 955))) return;
  if (Sys().rmdir(path.c_str()) != 0)
    SetError(Common::PosixFileError(Code::kDeleteError, errno, kSource.At("RemoveDir", 957), path));
}

// lchown changes a link itself, not its target. An id of UINT32_MAX leaves that owner or group as
// it is, which is also what the iterators' GetUnixOwner and GetUnixGroup answer on failure.
void posix_dir::SetUnixOwner(const char16_t* name, uint32_t user, uint32_t group) {
  std::string path;
  if (!EntryPath(name, path, Code::kOpenError, kSource.At("SetUnixOwner", 1322))) return;
  if (Sys().lchown(path.c_str(), user, group) != 0)
    SetError(Common::PosixFileError(Code::kAccessDenied, errno, kSource.At("SetUnixOwner", 1324),
                                    path));
}

void posix_dir::SetUnixPermissions(const char16_t* name, uint32_t mode) {
  std::string path;
  if (!EntryPath(name, path, Code::kOpenError, kSource.At("SetUnixPermissions", 1338))) return;
  // Acts on the entry itself: a link is refused, never followed to its target. Only a
  // failure looks at the entry, to tell a missing entry and a link from a refusal.
  if (ChangeModeNoFollow(path.c_str(), mode) == 0) return;
  // Saved before the lstat below, which may overwrite errno; the final error has to report why the
  // mode change failed.
  const int changeError = errno;
  struct stat status {};
  if (Sys().lstat(path.c_str(), &status) != 0) {
    SetError(Common::PosixFileError(Code::kReadError, errno,
                                    kSource.At("SetUnixPermissions", 1344), path));
    return;
  }
  // EOPNOTSUPP counts as unsupported even when the entry is no link, since it says that a mode
  // change without following links is not available here.
  if (S_ISLNK(status.st_mode) || changeError == EOPNOTSUPP) {
    SetError(Common::NotSupported(kSource.At("SetUnixPermissions", 1346)));
    return;
  }
  SetError(Common::PosixFileError(Code::kAccessDenied, changeError,
                                  kSource.At("SetUnixPermissions", 1348), path));
}

void posix_dir::SetAccessRights(const char16_t* name, const access_rights* rights) {
  // Without rights there is nothing to set; no default would be right for every entry.
  if (rights == nullptr) {
    SetError(Common::FileError(Code::kOpenError, kSource.At("SetUnixPermissions", 1338)));
    return;
  }
  SetUnixPermissions(name, rights->mode);
}

void posix_dir::CreateDeviceNode(const char16_t* name, uint32_t type, uint32_t permissions,
                                 uint32_t major, uint32_t minor) {
  std::string path;
  if (!EntryPath(name, path, Code::kCreateError, kSource.At("CreateDeviceNode", 1393))) return;
  // Checked before the table is indexed: types 0 to 4 have an entry, 5 and above are refused
  // without touching the file system.
  if (type >= std::size(kNodeTypes)) {
    SetError(Common::FileError(Code::kCreateError, kSource.At("CreateDeviceNode", 1419)));
    return;
  }
  // File-type bits in permissions are dropped so that type alone decides. For example, permissions
  // 0100644 with type 1 give 0020644, a character device. The device numbers matter to mknod only
  // for character and block devices.
  const mode_t mode = (permissions & ~S_IFMT) | kNodeTypes[type];
  if (Sys().mknod(path.c_str(), mode, makedev(major, minor)) != 0)
    SetError(Common::PosixFileError(Code::kCreateError, errno,
                                    kSource.At("CreateDeviceNode", 1424), path));
}

// name is the new entry and existing the one it will share; link takes them in the opposite order.
// Both lie in this directory.
void posix_dir::CreateHardLink(const char16_t* name, const char16_t* existing) {
  std::string linkPath;
  std::string targetPath;
  if (!EntryPath(name, linkPath, Code::kCreateError, kSource.At("CreateHardLink", 1437)) ||
      !EntryPath(existing, targetPath, Code::kCreateError, kSource.At("CreateHardLink", 1444)))
    return;
  if (Sys().link(targetPath.c_str(), linkPath.c_str()) == 0) return;
  // Only this errno gets the message about missing hard-link support; the others fall through to
  // the general creation error, which also carries both paths.
  if (errno == EOPNOTSUPP) {
    SetError(Common::TwoPathError(Code::kNotSupported, kSource.At("CreateHardLink", 1452),
                                  Brisko::LookupMessage(Brisko::Msg::kHardLinksNotSupported),
                                  linkPath, targetPath));
    return;
  }
  SetError(Common::PosixFileError(Code::kCreateError, errno, kSource.At("CreateHardLink", 1456),
                                  linkPath, targetPath));
}

// The target is stored as plain text and not resolved: it does not pass through EntryPath and may
// name something that does not exist. A relative target is later looked up from the directory
// holding the link.
void posix_dir::CreateSymLink(const char16_t* name, const char16_t* target) {
  const auto at = kSource.At("CreateSymLink", 1472);
  std::string linkPath;
  if (!EntryPath(name, linkPath, Code::kCreateError, at)) return;
  std::optional<std::string> text = Common::ToLocalName(target != nullptr ? target : u"");
  if (!text) {
    FailUnconvertible(Code::kCreateError, at, target);
    return;
  }
  if (Sys().symlink(text->c_str(), linkPath.c_str()) == 0) return;
  if (errno == EOPNOTSUPP) {
    SetError(Common::TwoPathError(Code::kNotSupported, kSource.At("CreateSymLink", 1481),
                                  Brisko::LookupMessage(Brisko::Msg::kSymLinksNotSupported),
                                  linkPath, *text));
    return;
  }
  SetError(Common::PosixFileError(Code::kCreateError, errno, kSource.At("CreateSymLink", 1485),
                                  linkPath, *text));
}
