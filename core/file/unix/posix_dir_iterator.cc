// posix_dir's iterators: the shared attribute queries over an lstat record, the
// iterator over a directory stream, the self iterator over one path, and the directory
// operations that hand them out.
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/common/error_path_kinds.h"
#include "core/file/file_codes.h"
#include "core/file/source_tags.h"
#include "core/file/unix/entry_mode.h"
#include "core/file/unix/name_conversion.h"
#include "core/file/unix/posix_calls.h"
#include "core/file/unix/posix_dir.h"
#include "core/file/unix/posix_file_error.h"

namespace {

// Lists a directory or describes a single path, answering attribute queries from an lstat record.
// GetIterator opens a stream and NewIterator moves to the first entry, while the self iterators
// take their record once, in NewSelfIterator. Queries go through Loaded, which calls the
// subclass's StatFile, and names, link texts and allocated sizes are cached until ForgetEntry. The
// iterator's own pending error also marks the end of a listing, and while it is pending the
// queries return failure values.
constexpr const Common::SourceFile& kSource = FileSource::kPosix;
namespace Code = Common::FileCode;
using posix_calls::Sys;

// readlink reads at most this many bytes of a link text.
constexpr size_t kMaxLinkText = 4095;

// The type readdir reported, or false when it reported none the table knows.
bool TypeFromDirent(unsigned char type, uint32_t& code) {
  // False leaves code untouched. DT_UNKNOWN, which some file systems report for every entry, lands
  // in the default, and iterator::GetType then asks lstat.
  switch (type) {
    case DT_FIFO: code = entry_type::kFifo; return true;
    case DT_CHR: code = entry_type::kCharDevice; return true;
    case DT_DIR: code = entry_type::kDirectory; return true;
    case DT_BLK: code = entry_type::kBlockDevice; return true;
    case DT_REG: code = entry_type::kRegular; return true;
    case DT_LNK: code = entry_type::kSymLink; return true;
    case DT_SOCK: code = entry_type::kSocket; return true;
    default: return false;
  }
}

// Matches exactly these two names: ".profile" and "..." are ordinary entries and stay in the
// listing.
bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

// --- stat_iterator ---

void posix_dir::stat_iterator::DoStat() {
  // One call serves both iterators: the stream's descriptor with a bare entry name, or AT_FDCWD
  // with a whole path.
  if (Sys().fstatat(anchor_, AnchoredName(), &stat_, AT_SYMLINK_NOFOLLOW) == 0) {
    statLoaded_ = true;
    ClearError();
    return;
  }
  statLoaded_ = false;
  SetError(Common::PosixFileError(Code::kReadError, errno, kSource.At("DoStat", 1683),
                                  CurrentPath()));
}

// Every per-entry cache has to be reset here; one left out would answer for the next entry with
// the previous entry's value. stat_ keeps its old bytes, which statLoaded_ marks as stale.
void posix_dir::stat_iterator::ForgetEntry() {
  name_.clear();
  nameLoaded_ = false;
  linkTarget_.clear();
  linkState_ = 0;
  statLoaded_ = false;
  allocatedSize_ = 0;
  allocatedKnown_ = false;
}

// For a directory iterator each call takes a fresh lstat, so two queries on one entry may see
// different states. A self iterator keeps answering from its first record.
bool posix_dir::stat_iterator::Loaded() {
  StatFile();
  return !ErrorPending() && statLoaded_;
}

void posix_dir::stat_iterator::LoadAllocatedSize() {
  if (ErrorPending() || allocatedKnown_) return;
  StatFile();
  if (ErrorPending()) return;
  // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
  // bytes. A sparse file can therefore show less here than in GetSize.
  allocatedSize_ = static_cast<uint64_t>(stat_.st_blocks) * 512;
  allocatedKnown_ = true;
}

// While an error is pending (the entry vanished, or the end was reached) the entry
// queries below answer their failure values, not what the raw name would give.

file_identifier* posix_dir::stat_iterator::GetIdentifier() {
  if (ErrorPending()) return nullptr;
  const char* raw = GetRawName();
  if (raw == nullptr) return nullptr;
  // The length includes the terminating NUL: "abc" is passed with 4. The raw bytes go along with
  // the converted name so that GetIterator can later open the entry by its exact name.
  return new the_identifier(GetName(), raw, std::strlen(raw) + 1);
}

const char16_t* posix_dir::stat_iterator::GetName() {
  if (ErrorPending()) return u"";
  if (!nameLoaded_) {
    const char* raw = GetRawName();
    if (raw != nullptr) name_ = Common::FromLocalName(raw);
    nameLoaded_ = raw != nullptr;
  }
  return name_.c_str();
}

uint64_t posix_dir::stat_iterator::GetSize() {
  return Loaded() ? static_cast<uint64_t>(stat_.st_size) : 0;
}

uint64_t posix_dir::stat_iterator::GetAllocatedSize() {
  AcquireAllocatedSize();
  return !ErrorPending() && allocatedKnown_ ? allocatedSize_ : 0;
}

uint32_t posix_dir::stat_iterator::GetType() {
  return Loaded() ? posix_entry::TypeFromMode(stat_.st_mode) : 0;
}

int64_t posix_dir::stat_iterator::GetModifyTime() { return Loaded() ? posix_entry::Milliseconds(stat_.st_mtim) : 0; }
int64_t posix_dir::stat_iterator::GetChangeTime() { return Loaded() ? posix_entry::Milliseconds(stat_.st_ctim) : 0; }
int64_t posix_dir::stat_iterator::GetAccessTime() { return Loaded() ? posix_entry::Milliseconds(stat_.st_atim) : 0; }
// Returns the whole st_mode, file-type bits included. This and the two ids below fail with
// UINT32_MAX because 0 is a valid answer, for instance root as owner.
uint32_t posix_dir::stat_iterator::GetUnixMode() { return Loaded() ? stat_.st_mode : UINT32_MAX; }
uint32_t posix_dir::stat_iterator::GetUnixOwner() { return Loaded() ? stat_.st_uid : UINT32_MAX; }
uint32_t posix_dir::stat_iterator::GetUnixGroup() { return Loaded() ? stat_.st_gid : UINT32_MAX; }
uint64_t posix_dir::stat_iterator::GetLinkCount() { return Loaded() ? stat_.st_nlink : 1; }
// st_rdev is the device that a device node stands for, not the volume holding the entry.
uint32_t posix_dir::stat_iterator::GetDeviceMajor() { return Loaded() ? major(stat_.st_rdev) : 0; }
uint32_t posix_dir::stat_iterator::GetDeviceMinor() { return Loaded() ? minor(stat_.st_rdev) : 0; }
uint64_t posix_dir::stat_iterator::GetFileId() { return Loaded() ? stat_.st_ino : 0; }

bool posix_dir::stat_iterator::IsHidden() {
  // An entry that cannot be read counts as hidden.
  if (ErrorPending()) return true;
  const char* raw = GetRawName();
  return raw == nullptr || raw[0] == '.';
}

// The link text as stored, read once per entry: the returned pointer stays valid
// until the next Next.
const char16_t* posix_dir::stat_iterator::GetSymLinkTarget() {
  if (!Loaded() || !S_ISLNK(stat_.st_mode)) return nullptr;
  if (linkState_ == 0) {
    char text[kMaxLinkText + 1];
    const ssize_t n = Sys().readlinkat(anchor_, AnchoredName(), text, kMaxLinkText);
    // An empty result counts as a failure. The -1 is remembered, so the link is not read again for
    // this entry, and no error is stored.
    if (n < 1) {
      linkState_ = -1;
    } else {
      // readlinkat writes no terminating NUL, so the length has to come from its return value.
      linkTarget_ = Common::FromLocalName(std::string_view(text, static_cast<size_t>(n)));
      linkState_ = 1;
    }
  }
  return linkState_ == 1 ? linkTarget_.c_str() : nullptr;
}

// --- iterator ---

posix_dir::iterator::iterator(std::string directoryPath, DIR* stream)
    : directoryPath_(std::move(directoryPath)), stream_(stream) {
  if (directoryPath_.size() > 1) directoryPath_ += '/';
  // Entries are read relative to the open stream: cheaper than whole paths, and still
  // the entries of this directory if its path changes meanwhile.
  anchor_ = dirfd(stream_);
}

// Closing the stream also closes the descriptor in anchor_, which must not be closed separately.
posix_dir::iterator::~iterator() { Sys().closedir(stream_); }

void posix_dir::iterator::Next() {
  // The end is sticky, and a failed lstat holds the iterator on its entry too, until the error is
  // cleared.
  if (ErrorPending()) return;
  ForgetEntry();
  do {
    // readdir returns null both at the end and on failure and leaves errno alone at the end, so
    // only a zero set beforehand tells them apart.
    errno = 0;
    entry_ = Sys().readdir(stream_);
  } while (entry_ != nullptr && IsDotOrDotDot(entry_->d_name));
  if (entry_ != nullptr) return;
  // A failing readdir must not pass for the end of the directory.
  const int readErrno = errno;
  SetError(Common::PosixFileError(readErrno == 0 ? Code::kEndOfFile : Code::kReadError, readErrno,
                                  kSource.At("Next", 1987), directoryPath_));
}

uint32_t posix_dir::iterator::GetType() {
  uint32_t code = 0;
  // Uses the type readdir delivered, which saves an lstat per entry in a plain listing. Once a
  // record has been loaded, the type comes from lstat instead.
  if (!ErrorPending() && entry_ != nullptr && !statLoaded_ && TypeFromDirent(entry_->d_type, code))
    return code;
  return stat_iterator::GetType();
}

const char* posix_dir::iterator::GetRawName() {
  return entry_ != nullptr ? entry_->d_name : nullptr;
}

const char* posix_dir::iterator::AnchoredName() const {
  return entry_ != nullptr ? entry_->d_name : ".";
}

std::string posix_dir::iterator::CurrentPath() const {
  return entry_ != nullptr ? directoryPath_ + entry_->d_name : directoryPath_;
}

void posix_dir::iterator::StatFile() {
  if (ErrorPending()) return;
  if (entry_ == nullptr) {
    SetError(Common::FileError(Code::kReadError, kSource.At("StatFile", 1925)));
    return;
  }
  DoStat();
}

void posix_dir::iterator::AcquireAllocatedSize() {
  // The end of the directory stays the pending error.
  if (ErrorPending()) return;
  if (entry_ == nullptr) {
    SetError(Common::FileError(Code::kReadError, kSource.At("AcquireAllocatedSize", 1937)));
    return;
  }
  LoadAllocatedSize();
}

// --- self_iterator ---

posix_dir::self_iterator::self_iterator(std::string path) : path_(std::move(path)) {
  // The leaf is what follows the last slash: "/var/log" gives "log", a path without a slash is its
  // own leaf, and the root gives "/".
  const size_t slash = path_.rfind('/');
  leaf_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  if (leaf_.empty()) leaf_ = "/";
}

void posix_dir::self_iterator::Next() {
  SetError(Common::NotSupported(kSource.At("Next", 2008)));
}

const char* posix_dir::self_iterator::GetRawName() { return leaf_.c_str(); }

void posix_dir::self_iterator::StatFile() {
  // The record has to be loaded by DoStat beforehand, as NewSelfIterator does; it is not refreshed
  // here.
  if (ErrorPending() || statLoaded_) return;
  SetError(Common::NotSupported(kSource.At("StatFile", 2019)));
}

void posix_dir::self_iterator::AcquireAllocatedSize() { LoadAllocatedSize(); }

// --- the directory operations that hand them out ---

posix_dir::iterator* posix_dir::NewIterator(const std::string& path, DIR* stream) {
  // Null means the iterator did not take over the stream, so the caller still has to close it.
  auto* it = new (std::nothrow) iterator(path, stream);
  if (it != nullptr) it->Next();
  return it;
}

posix_dir::self_iterator* posix_dir::NewSelfIterator(const std::string& path) {
  auto* it = new (std::nothrow) self_iterator(path);
  if (it != nullptr) it->DoStat();
  return it;
}

i_dir::iterator* posix_dir::GetIterator() {
  DIR* stream = Sys().opendir(path_.c_str());
  if (stream == nullptr) {
    SetError(Common::PosixFileError(Code::kOpenError, errno, kSource.At("GetIterator", 983), path_));
    return nullptr;
  }
  iterator* it = NewIterator(path_, stream);
  if (it == nullptr) {
    Sys().closedir(stream);
    SetError(Common::FileError(Code::kNotEnoughMemory, kSource.At("GetIterator", 990)));
    return nullptr;
  }
  // Clears the directory's error only. For an empty directory the returned iterator already has
  // the end pending, and a failure of the first read is likewise found on the iterator.
  ClearError();
  return it;
}

i_dir::iterator* posix_dir::AdoptSelfIterator(self_iterator* it,
                                              const Common::SourceLocation& noMemory) {
  if (it == nullptr) {
    SetError(Common::FileError(Code::kNotEnoughMemory, noMemory));
    return nullptr;
  }
  if (it->ErrorPending()) {
    // The error moves to the directory before the iterator that holds it is deleted; the caller
    // gets either a usable iterator or null, never one with a failed record.
    SetError(it->GetError());
    delete it;
    return nullptr;
  }
  ClearError();
  return it;
}

i_dir::iterator* posix_dir::GetIterator(const char16_t* name) {
  std::string path;
  if (!EntryPath(name, path, Code::kOpenError, kSource.At("GetIterator", 1003))) return nullptr;
  return AdoptSelfIterator(NewSelfIterator(path), kSource.At("GetIterator", 1009));
}

i_dir::iterator* posix_dir::GetIterator(const file_identifier* id) {
  // The cast gives null both for a null id and for an identifier of another class, so one test
  // refuses both.
  const auto* ours = dynamic_cast<const the_identifier*>(id);
  if (ours == nullptr || ours->RawName() == nullptr) {
    SetError(Common::FileError(Code::kOpenError, kSource.At("GetIterator", 1025)));
    return nullptr;
  }
  return AdoptSelfIterator(NewSelfIterator(PathWithSlash() + ours->RawName()),
                           kSource.At("GetIterator", 1035));
}

i_dir::iterator* posix_dir::GetSelfIterator() {
  return AdoptSelfIterator(NewSelfIterator(path_), kSource.At("GetSelfIterator", 1052));
}
