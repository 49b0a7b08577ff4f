// posix_dir: the directory object, name resolution, opening files, child and special
// directories, comparison, change notification, volume size and the working directory.
#include "core/file/unix/posix_dir.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/common/error_path_kinds.h"
#include "core/common/path_text.h"
#include "core/common/utf.h"
#include "core/file/file_codes.h"
#include "core/file/source_tags.h"
#include "core/file/unix/dir_watcher.h"
#include "core/file/unix/name_conversion.h"
#include "core/file/unix/posix_calls.h"
#include "core/file/unix/posix_file.h"
#include "core/file/unix/posix_file_error.h"

namespace {

constexpr const Common::SourceFile& kSource = FileSource::kPosix;
namespace Code = Common::FileCode;
using posix_calls::Sys;

constexpr int kCreateFlags = O_RDWR | O_CREAT | O_TRUNC;
constexpr mode_t kDefaultFileMode = 0644;

const char* RawNameOf(const file_identifier* id) {
  const auto* ours = dynamic_cast<const the_identifier*>(id);
  return ours != nullptr ? ours->RawName() : nullptr;
}

}  // namespace

posix_dir::posix_dir(std::string path) : path_(std::move(path)) {}

posix_dir::posix_dir(std::string path, dir_watcher::watch_record* watch)
    : path_(std::move(path)), watch_(watch) {}

posix_dir::~posix_dir() { dir_watcher::Disable(watch_); }

std::string posix_dir::PathWithSlash() const {
  return path_.size() > 1 ? path_ + '/' : path_;
}

std::optional<std::string> posix_dir::FullPath(const char16_t* name) const {
  std::optional<std::string> local = Common::ToLocalName(name != nullptr ? name : u"");
  if (!local) return std::nullopt;
  std::string path = path_;
  Common::JoinPath(path, *local);
  return path;
}

void posix_dir::FailUnconvertible(uint32_t code, const Common::SourceLocation& at,
                                  const char16_t* name) {
  SetError(Common::PathNameError(code, at, Common::FileMessage(code), path_,
                                 Common::ToUtf8(name)));
}

bool posix_dir::EntryPath(const char16_t* name, std::string& path, uint32_t code,
                          const Common::SourceLocation& at) {
  std::optional<std::string> full = FullPath(name);
  if (!full) {
    FailUnconvertible(code, at, name);
    return false;
  }
  if (full->empty()) {
    SetError(Common::FileError(code, at));
    return false;
  }
  path = std::move(*full);
  ClearError();
  return true;
}

bool posix_dir::EntryPath(i_dir::iterator* entry, std::string& path) {
  auto* ours = dynamic_cast<stat_iterator*>(entry);
  const char* raw = ours != nullptr && !ours->ErrorPending() ? ours->GetRawName() : nullptr;
  if (raw == nullptr) {
    SetError(Common::FileError(Code::kOpenError, kSource.At("GetPath", 1076)));
    return false;
  }
  path = path_;
  Common::JoinPath(path, raw);
  return true;
}

bool posix_dir::EntryPath(const file_identifier* id, std::string& path) {
  const char* raw = RawNameOf(id);
  if (raw == nullptr) {
    SetError(Common::FileError(Code::kOpenError, kSource.At("GetPath", 1090)));
    return false;
  }
  path = path_;
  Common::JoinPath(path, raw);
  return true;
}

// --- opening files ---

rio_file* posix_dir::Open(const std::string& path, int flags, bool manual_locks, mode_t mode) {
  Common::Error error;
  posix_file* file = posix_file::Open(path.c_str(), flags, manual_locks, mode, error);
  SetError(error);
  return file;
}

rio_file* posix_dir::OpenByName(const char16_t* name, int flags, bool manual_locks, mode_t mode) {
  std::optional<std::string> path = FullPath(name);
  if (!path) {
    FailUnconvertible(Code::kOpenError, kSource.At("Open", 671), name);
    return nullptr;
  }
  return Open(*path, flags, manual_locks, mode);
}

rio_file* posix_dir::OpenByEntry(i_dir::iterator* entry, int flags, bool manual_locks) {
  std::string path;
  return EntryPath(entry, path) ? Open(path, flags, manual_locks, 0) : nullptr;
}

rio_file* posix_dir::OpenById(const file_identifier* id, int flags, bool manual_locks) {
  std::string path;
  return EntryPath(id, path) ? Open(path, flags, manual_locks, 0) : nullptr;
}

bool posix_dir::EntryStatus(const char16_t* name, struct stat& status) {
  std::string path;
  if (!EntryPath(name, path, Code::kReadError, kSource.At("EntryStatus", 731))) return false;
  if (Sys().stat(path.c_str(), &status) == 0) return true;
  SetError(Common::PosixFileError(Code::kReadError, errno, kSource.At("EntryStatus", 734), path));
  return false;
}

void posix_dir::SyncEntries() {
  const int fd = Sys().open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    SetError(Common::PosixFileError(Code::kWriteError, errno, kSource.At("SyncEntries", 742), path_));
    return;
  }
  const int synced = Sys().fsync(fd);
  const int syncErrno = errno;
  Sys().close(fd);
  if (synced != 0) {
    SetError(Common::PosixFileError(Code::kWriteError, syncErrno, kSource.At("SyncEntries", 748), path_));
    return;
  }
  ClearError();
}

ri_file* posix_dir::OpenForRead(const char16_t* name, bool manual_locks) {
  return OpenByName(name, O_RDONLY, manual_locks, 0);
}
ri_file* posix_dir::OpenForRead(i_dir::iterator* entry, bool manual_locks) {
  return OpenByEntry(entry, O_RDONLY, manual_locks);
}
ri_file* posix_dir::OpenForRead(const file_identifier* id, bool manual_locks) {
  return OpenById(id, O_RDONLY, manual_locks);
}
ro_file* posix_dir::OpenForWrite(const char16_t* name, bool manual_locks) {
  return OpenByName(name, O_WRONLY, manual_locks, 0);
}
ro_file* posix_dir::OpenForWrite(i_dir::iterator* entry, bool manual_locks) {
  return OpenByEntry(entry, O_WRONLY, manual_locks);
}
ro_file* posix_dir::OpenForWrite(const file_identifier* id, bool manual_locks) {
  return OpenById(id, O_WRONLY, manual_locks);
}
rio_file* posix_dir::OpenForReadWrite(const char16_t* name, bool manual_locks) {
  return OpenByName(name, O_RDWR, manual_locks, 0);
}
rio_file* posix_dir::OpenForReadWrite(i_dir::iterator* entry, bool manual_locks) {
  return OpenByEntry(entry, O_RDWR, manual_locks);
}
rio_file* posix_dir::OpenForReadWrite(const file_identifier* id, bool manual_locks) {
  return OpenById(id, O_RDWR, manual_locks);
}

rio_file* posix_dir::Create(const char16_t* name, bool manual_locks, const access_rights* rights) {
  rio_file* file = OpenByName(name, kCreateFlags, manual_locks,
                              rights != nullptr ? rights->mode : kDefaultFileMode);
  // Whatever made the open step fail stays readable as the cause.
  if (file == nullptr)
    SetError(Common::WithCause(Common::FileError(Code::kCreateError, kSource.At("Create", 810)),
                               GetError()));
  return file;
}

// --- directories ---

posix_dir* posix_dir::OpenDir(const char16_t* name) {
  std::optional<std::string> path = FullPath(name);
  if (!path) {
    FailUnconvertible(Code::kOpenError, kSource.At("GetPath", 1076), name);
    return nullptr;
  }
  ClearError();
  return new posix_dir(std::move(*path));
}

posix_dir* posix_dir::OpenDir(i_dir::iterator* entry) {
  std::string path;
  if (!EntryPath(entry, path)) return nullptr;
  ClearError();
  return new posix_dir(std::move(path));
}

posix_dir* posix_dir::OpenDir(const file_identifier* id) {
  std::string path;
  if (!EntryPath(id, path)) return nullptr;
  ClearError();
  return new posix_dir(std::move(path));
}

posix_dir* posix_dir::OpenParentDir(const char16_t*& path) {
  const char16_t* lastSlash = nullptr;
  for (const char16_t* p = path; *p != u'\0'; ++p)
    if (*p == u'/') lastSlash = p;
  if (lastSlash == nullptr) return OpenDir(u".");
  std::u16string parent(path, static_cast<size_t>(lastSlash - path + 1));
  posix_dir* dir = OpenDir(parent.c_str());
  if (dir != nullptr) path = lastSlash + 1;
  return dir;
}

posix_dir* posix_dir::OpenSpecialDir(uint32_t id) {
  const char* location = nullptr;
  switch (id) {
    case kVarLib: location = "/var/lib"; break;
    case kTemp: location = "/tmp"; break;
    case kVarLog: location = "/var/log"; break;
    case kHome:
    case kHomeAlias:
      location = getenv("HOME");
      if (location == nullptr || location[0] != '/') {
        SetError(Common::FileError(Code::kOpenError, kSource.At("OpenSpecialDir", 883)));
        return nullptr;
      }
      break;
    default:
      SetError(Common::NotSupported(kSource.At("OpenSpecialDir", 893)));
      return nullptr;
  }
  ClearError();
  return new posix_dir(location);
}

const char16_t* posix_dir::GetFullPath() {
  if (fullPath_.empty()) fullPath_ = Common::FromLocalName(PathWithSlash());
  return fullPath_.c_str();
}

int posix_dir::CompareDir(i_dir* other) {
  if (other == nullptr) return 2;
  if (other == this) return 0;
  const auto* theirs = dynamic_cast<const posix_dir*>(other);
  if (theirs == nullptr) return 2;
  const std::string& p = path_;
  const std::string& q = theirs->path_;
  if (p.size() > q.size()) return 2;
  // /a/b is not inside /a/bc: below p means a separator right after p.
  if (p.size() < q.size() && !p.empty() && p.back() != '/' && q[p.size()] != '/') return 2;
  if (q.compare(0, p.size(), p) != 0) return 2;
  return p.size() == q.size() ? 0 : 1;
}

int posix_dir::CompareIdentifiers(const file_identifier* a, const file_identifier* b) {
  const char* ra = RawNameOf(a);
  const char* rb = RawNameOf(b);
  if (ra == nullptr || rb == nullptr) return (ra != nullptr) - (rb != nullptr);
  return std::strcmp(ra, rb);
}

// --- change notification ---

void posix_dir::EnableNotification(dir_listener* listener) {
  if (listener == nullptr) {
    dir_watcher::Disable(watch_);
    ClearError();
    return;
  }
  SetError(dir_watcher::Enable(watch_, path_, listener));
}

void posix_dir::RearmNotification() { dir_watcher::Rearm(watch_); }

// --- volume ---

void posix_dir::GetDriveSize(uint64_t& total, uint64_t& free, uint64_t& available) {
  total = free = available = 0;
  struct statfs volume {};
  if (Sys().statfs(path_.c_str(), &volume) != 0) {
    SetError(Common::PosixFileError(Code::kReadError, errno, kSource.At("GetDriveSize", 1154),
                                    path_));
    return;
  }
  // Block counts are in fragment-size units; f_bsize is only the preferred I/O size.
  const uint64_t blockSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
  if (blockSize == 0) {
    SetError(Common::PathError(Code::kReadError, kSource.At("GetDriveSize", 1161),
                               Common::FileMessage(Code::kReadError), path_));
    return;
  }
  total = volume.f_blocks * blockSize;
  free = volume.f_bfree * blockSize;
  available = volume.f_bavail * blockSize;
  ClearError();
}

// --- the working directory ---

posix_dir* CurrentDir() {
  static char workingDir[4096];
  static std::once_flag once;
  std::call_once(once, [] {
    if (Sys().getcwd(workingDir, sizeof workingDir) == nullptr) std::strcpy(workingDir, "/");
  });
  return new posix_dir(workingDir);
}
