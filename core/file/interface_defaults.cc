// Default behaviour of the file and directory interfaces: what an object does for an
// operation its class does not provide.
#include "core/file/file_codes.h"
#include "core/file/source_tags.h"
#include "core/include/file/dir.h"
#include "core/include/file/file.h"

// --- files ---

file_object::~file_object() = default;

// An error that is already pending is kept, so the first failure on a file stays visible. The
// directory defaults further down overwrite it instead.
void file_object::IOCTL(ioctl_request&) {
  if (ErrorPending()) return;
  SetError(Common::NotSupported(FileSource::kFileObject.At("IOCTL", 30)));
}

i_file::~i_file() = default;

// Reads exactly length bytes or leaves an error. It calls the three-argument Read and turns a
// short count without an error into kEndOfFile: asking for 10 with 4 left returns 4 and sets the
// error. The bytes counted are returned in either case, and an error set by the inner Read is
// kept.
uint64_t i_file::Read(void* buffer, uint64_t length) {
  uint64_t count = 0;
  Read(buffer, length, count);
  if (!ErrorPending() && count < length) {
    SetError(Common::FileError(Common::FileCode::kEndOfFile, FileSource::kFileInterface.At("Read", 27)));
  }
  return count;
}

// Does nothing and sets no error, so callers may flush a file whose class has nothing to flush.
void o_file::Flush() {}

o_file::~o_file() = default;

// The counterpart of the two-argument Read: a short count without an error is reported as
// kDiskFull, and the count is still returned.
uint64_t o_file::Write(const void* buffer, uint64_t length) {
  uint64_t count = 0;
  Write(buffer, length, count);
  if (!ErrorPending() && count < length) {
    SetError(Common::FileError(Common::FileCode::kDiskFull, FileSource::kFileInterface.At("Write", 41)));
  }
  return count;
}

sized_file::~sized_file() = default;

int64_t raccess_file::Rewind() { return SeekSet(0); }

// Finds the size by seeking to the end and then going back to the saved position. The position
// moves meanwhile, so nothing else may read or write through this object during the call.
uint64_t raccess_file::GetSize() {
  const int64_t position = SeekCur(0);
  const int64_t size = SeekEnd(0);
  SeekSet(position);
  return static_cast<uint64_t>(size);
}

// The three lock defaults also keep a pending error and report kNotSupported only on an object
// without one.
void raccess_file::Unlock(int64_t, uint64_t) {
  if (ErrorPending()) return;
  SetError(Common::NotSupported(FileSource::kFileInterface.At("Unlock", 79)));
}

void ri_file::LockShared(int64_t, uint64_t, bool) {
  if (ErrorPending()) return;
  SetError(Common::NotSupported(FileSource::kFileInterface.At("LockShared", 94)));
}

void ro_file::LockExclusive(int64_t, uint64_t, bool) {
  if (ErrorPending()) return;
  SetError(Common::NotSupported(FileSource::kFileInterface.At("LockExclusive", 105)));
}

// --- i_dir::iterator ---

i_dir::iterator::~iterator() = default;
const void* i_dir::iterator::QueryEntry5() { return nullptr; }
// Goes through the virtual GetName, so a class without alternative names returns its ordinary name
// here.
const char16_t* i_dir::iterator::GetAltName() { return GetName(); }
uint64_t i_dir::iterator::QueryEntry7() { return 0; }
// Falls back to the logical size when a class does not know the space in use.
uint64_t i_dir::iterator::GetAllocatedSize() { return GetSize(); }
int64_t i_dir::iterator::GetModifyTime() { return 0; }
int64_t i_dir::iterator::GetChangeTime() { return 0; }
int64_t i_dir::iterator::GetExtraTime() { return 0; }
int64_t i_dir::iterator::GetAccessTime() { return 0; }
uint32_t i_dir::iterator::QueryEntry15() { return UINT32_MAX; }
// UINT32_MAX means that there is no value. Zero would not do, since 0 is a valid mode and, for the
// two owner queries below, the id of root.
uint32_t i_dir::iterator::GetUnixMode() { return UINT32_MAX; }
bool i_dir::iterator::IsHidden() { return false; }
uint32_t i_dir::iterator::GetUnixOwner() { return UINT32_MAX; }
uint32_t i_dir::iterator::GetUnixGroup() { return UINT32_MAX; }
uint64_t i_dir::iterator::QueryEntry20() { return 0; }
uint64_t i_dir::iterator::GetLinkCount() { return 1; }
uint32_t i_dir::iterator::GetDeviceMajor() { return 0; }
uint32_t i_dir::iterator::GetDeviceMinor() { return 0; }
uint64_t i_dir::iterator::QueryEntry24() { return 1; }
uint64_t i_dir::iterator::GetFileId() { return 0; }
const char16_t* i_dir::iterator::GetSymLinkTarget() { return nullptr; }

// --- i_dir ---

i_dir::~i_dir() = default;
dir_listener::~dir_listener() = default;
// Null without an error, so a caller has to test the pointer and cannot rely on ErrorPending().
i_dir* i_dir::Clone() { return nullptr; }

i_dir* i_dir::OpenSpecialDir(uint32_t) {
  // Replaces a pending error, as the other unsupported directory operations here do. The number is
  // a fixed literal and not the line of this code; the tests compare it, so it stays the same when
  // code moves.
  SetError(Common::NotSupported(FileSource::kDirInterface.At("OpenSpecialDir", 178)));
  return nullptr;
}

// CreateDirTree stops climbing and returns its first failure when a parent gives null here.
const char16_t* i_dir::GetFullPath() { return nullptr; }
uint32_t i_dir::GetTraits() { return 137; }

void i_dir::GetDriveSize(uint64_t& total, uint64_t& free, uint64_t& available) {
  // The outputs are cleared before the error is set, so a caller that ignores the error reads
  // zeros and not leftover values.
  total = free = available = 0;
  SetError(Common::NotSupported(FileSource::kDir.At("GetDriveSize", 27)));
}

void i_dir::GetVolumeLabel(char16_t* buffer, size_t capacity) {
  // A capacity of 0 leaves the buffer untouched, which lets callers pass null with it.
  if (capacity != 0) buffer[0] = u'\0';
  SetError(Common::NotSupported(FileSource::kDir.At("GetVolumeLabel", 35)));
}

// Both slashes are accepted in paths, although GetSeparator names only the backslash.
bool i_dir::IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
char16_t i_dir::GetSeparator() { return u'\\'; }
bool i_dir::GetTraitFlag() { return false; }

void i_dir::IOCTL(ioctl_request&) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("IOCTL", 194)));
}

void i_dir::EnableNotification(dir_listener*) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("EnableNotification", 196)));
}

// Unlike EnableNotification, this sets no error.
void i_dir::RearmNotification() {}

// Resolves nothing by default: it opens this directory again and clones the identifier. The caller
// owns both returned objects.
std::pair<ri_dir*, file_identifier*> i_dir::ResolveSymLinks(const file_identifier* id) {
  ri_dir* dir = OpenDir(u".");
  // With an error pending after the open, the directory is returned as OpenDir gave it, possibly
  // not null, and no identifier is made. A null id is a normal request for the directory alone.
  if (ErrorPending() || id == nullptr) return {dir, nullptr};
  file_identifier* clone = id->Clone();
  if (clone == nullptr) {
    // The opened directory is freed here, so after a failed clone the caller gets two nulls and
    // has nothing to delete.
    delete dir;
    SetError(Common::FileError(Common::FileCode::kNotEnoughMemory,
                               FileSource::kDir.At("ResolveSymLinks", 49)));
    return {nullptr, nullptr};
  }
  return {dir, clone};
}

const void* i_dir::QueryDir26() { return nullptr; }
std::pair<const void*, const void*> i_dir::QueryDir27() { return {nullptr, nullptr}; }
uint64_t i_dir::QueryDir28() { return 0; }

// The body is repeated at each level because the return type differs. Each level also reports its
// own place: 178 for i_dir, 276 here, 290 for ri_dir and 334 for rio_dir.
si_dir* si_dir::OpenSpecialDir(uint32_t) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("OpenSpecialDir", 276)));
  return nullptr;
}

ri_dir* ri_dir::OpenSpecialDir(uint32_t) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("OpenSpecialDir", 290)));
  return nullptr;
}

// --- o_dir ---

o_dir::~o_dir() = default;

// The o_dir defaults ignore their arguments, so null names do no harm, and each one replaces a
// pending error with its own place.
void o_dir::CreateHardLink(const char16_t*, const char16_t*) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("CreateHardLink", 218)));
}
void o_dir::CreateSymLink(const char16_t*, const char16_t*) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("CreateSymLink", 223)));
}
void o_dir::SetAccessRights(const char16_t*, const access_rights*) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("SetAccessRights", 229)));
}
void o_dir::SetDOSAttributes(const char16_t*, uint32_t) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("SetDOSAttributes", 232)));
}
void o_dir::SetUnixPermissions(const char16_t*, uint32_t) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("SetUnixPermissions", 235)));
}
void o_dir::SetUnixOwner(const char16_t*, uint32_t, uint32_t) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("SetUnixOwner", 238)));
}
void o_dir::CreateDeviceNode(const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("CreateDeviceNode", 243)));
}
void o_dir::IOCTL(ioctl_request&) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("IOCTL", 244)));
}

// --- rio_dir ---

rio_dir* rio_dir::Clone() { return OpenDir(u"."); }

rio_dir* rio_dir::OpenSpecialDir(uint32_t) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("OpenSpecialDir", 334)));
  return nullptr;
}

// rio_dir is both an i_dir and an o_dir, and each has an IOCTL. This one body serves both and
// reports the i_dir place, 194, not the 244 of o_dir.
void rio_dir::IOCTL(ioctl_request&) {
  SetError(Common::NotSupported(FileSource::kDirInterface.At("IOCTL", 194)));
}
