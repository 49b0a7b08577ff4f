// Default behaviour of the directory interfaces and their iterator, and the shared
// identifier block.
#include <new>

#include "core/common/file_object.h"
#include "core/include/file/dir.h"

namespace {
// Supplies the default bodies of the directory interfaces. Queries answer with neutral values,
// while unimplemented operations record a NotSupported error through SetError, tagged with a place
// from one of these two constants. Most such operations return nothing, so the pending error is
// how a caller learns of the refusal. The identifier code stands apart: it keeps its names in a
// block held by shared pointer, which ResolveSymLinks relies on when it clones an identifier.
constexpr Common::SourceFile kInterfaceSource{"core/include/file/dir"};
constexpr Common::SourceFile kDirSource{"core/file/dir"};
}  // namespace

// --- identifiers ---

file_identifier::~file_identifier() = default;

// An empty name with a null raw name needs no block of its own. An empty raw name that is not null
// still gets one, because hasRaw must record that it was given.
the_identifier::the_identifier(std::u16string name, const char* rawName, size_t rawSize) {
  if (name.empty() && rawName == nullptr) {
    // Built once, on first use, and shared by all empty identifiers; the block is const, so no
    // holder can change it for the others.
    static const auto empty = std::make_shared<const Block>();
    block_ = empty;
    return;
  }
  auto block = std::make_shared<Block>();
  block->name = std::move(name);
  // A size of 4 for "abc" stores 3 bytes. Sizes 0 and 1 both store an empty string; the test for 0
  // keeps the subtraction from wrapping to a huge length.
  if (rawName != nullptr) {
    // rawSize counts the terminating NUL, which std::string keeps on its own.
    block->raw.assign(rawName, rawSize > 0 ? rawSize - 1 : 0);
    block->hasRaw = true;
  }
  // The block is filled completely before it goes into block_, which sees it as const from then
  // on.
  block_ = std::move(block);
}

the_identifier::~the_identifier() = default;

// Hands the existing block to the new object instead of building one from the names. The result is
// null when memory runs out, which callers must check, and they own it otherwise.
the_identifier* the_identifier::Clone() const { return new (std::nothrow) the_identifier(block_); }

// --- i_dir::iterator ---

i_dir::iterator::~iterator() = default;
const void* i_dir::iterator::QueryEntry5() { return nullptr; }
// Without a separate alternative name the primary one serves, so callers need no special case.
const char16_t* i_dir::iterator::GetAltName() { return GetName(); }
uint64_t i_dir::iterator::QueryEntry7() { return 0; }
// Assumes that an entry occupies just its logical size; an override is needed to show holes or
// compression.
uint64_t i_dir::iterator::GetAllocatedSize() { return GetSize(); }
int64_t i_dir::iterator::GetModifyTime() { return 0; }
int64_t i_dir::iterator::GetChangeTime() { return 0; }
int64_t i_dir::iterator::GetExtraTime() { return 0; }
int64_t i_dir::iterator::GetAccessTime() { return 0; }
uint32_t i_dir::iterator::QueryEntry15() { return UINT32_MAX; }
// UINT32_MAX means that no mode is known, since 0 is itself a valid mode.
uint32_t i_dir::iterator::GetUnixMode() { return UINT32_MAX; }
bool i_dir::iterator::IsHidden() { return false; }
// Zero would name the root user, so an unknown owner is UINT32_MAX, and likewise the group.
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
// Null here comes without an error, unlike in OpenSpecialDir, so callers must test the pointer.
i_dir* i_dir::Clone() { return nullptr; }

i_dir* i_dir::OpenSpecialDir(uint32_t) {
  SetError(Common::NotSupported(kInterfaceSource.At("OpenSpecialDir", 178)));
  return nullptr;
}

const char16_t* i_dir::GetFullPath() { return nullptr; }
uint32_t i_dir::GetTraits() { return 137; }

void i_dir::GetDriveSize(uint64_t& total, uint64_t& free, uint64_t& available) {
  // The outputs are set even though the call fails, so a caller never reads uninitialised numbers.
  total = free = available = 0;
  SetError(Common::NotSupported(kDirSource.At("GetDriveSize", 27)));
}

void i_dir::GetVolumeLabel(char16_t* buffer, size_t capacity) {
  // Leaves an empty string in the buffer despite the error; with capacity 0 there is no room even
  // for the terminator.
  if (capacity != 0) buffer[0] = u'\0';
  SetError(Common::NotSupported(kDirSource.At("GetVolumeLabel", 35)));
}

// Both slashes are accepted in a path, although GetSeparator yields just the backslash.
bool i_dir::IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
char16_t i_dir::GetSeparator() { return u'\\'; }
bool i_dir::GetTraitFlag() { return false; }

void i_dir::IOCTL(ioctl_request&) {
  SetError(Common::NotSupported(kInterfaceSource.At("IOCTL", 194)));
}

void i_dir::EnableNotification(bool) {
  SetError(Common::NotSupported(kInterfaceSource.At("EnableNotification", 196)));
}

// Does nothing and sets no error, in contrast to EnableNotification.
void i_dir::RearmNotification() {}

// The default follows no links: it reopens this directory as "." and pairs it with a copy of id.
// The caller receives ownership of both.
std::pair<ri_dir*, file_identifier*> i_dir::ResolveSymLinks(const file_identifier* id) {
  ri_dir* dir = OpenDir(u".");
  // A null id is no failure: the opened directory comes back with a null identifier, so only a
  // pending error tells the two cases apart.
  if (ErrorPending() || id == nullptr) return {dir, nullptr};
  file_identifier* clone = id->Clone();
  if (clone == nullptr) {
    // The directory will not reach the caller, so it must be freed here; a failed clone then
    // yields two nulls and an error.
    delete dir;
    SetError(Common::FileError(Common::FileCode::kNotEnoughMemory,
                               kDirSource.At("ResolveSymLinks", 49)));
    return {nullptr, nullptr};
  }
  return {dir, clone};
}

const void* i_dir::QueryDir26() { return nullptr; }
std::pair<const void*, const void*> i_dir::QueryDir27() { return {nullptr, nullptr}; }
uint64_t i_dir::QueryDir28() { return 0; }

// The same refusal as in i_dir, with a narrower return type and its own recorded place.
si_dir* si_dir::OpenSpecialDir(uint32_t) {
  SetError(Common::NotSupported(kInterfaceSource.At("OpenSpecialDir", 276)));
  return nullptr;
}

ri_dir* ri_dir::OpenSpecialDir(uint32_t) {
  SetError(Common::NotSupported(kInterfaceSource.At("OpenSpecialDir", 290)));
  return nullptr;
}

// --- o_dir ---

o_dir::~o_dir() = default;

// Like the other o_dir defaults below, it changes nothing on disk and reports solely through the
// pending error.
void o_dir::CreateHardLink(const char16_t*, const char16_t*) {
  SetError(Common::NotSupported(kInterfaceSource.At("CreateHardLink", 218)));
}
void o_dir::CreateSymLink(const char16_t*, const char16_t*) {
  SetError(Common::NotSupported(kInterfaceSource.At("CreateSymLink", 223)));
}
void o_dir::SetAccessRights(const char16_t*, const access_rights*) {
  SetError(Common::NotSupported(kInterfaceSource.At("SetAccessRights", 229)));
}
void o_dir::SetDOSAttributes(const char16_t*, uint32_t) {
  SetError(Common::NotSupported(kInterfaceSource.At("SetDOSAttributes", 232)));
}
void o_dir::SetUnixPermissions(const char16_t*, uint32_t) {
  SetError(Common::NotSupported(kInterfaceSource.At("SetUnixPermissions", 235)));
}
void o_dir::SetUnixOwner(const char16_t*, uint32_t, uint32_t) {
  SetError(Common::NotSupported(kInterfaceSource.At("SetUnixOwner", 238)));
}
void o_dir::CreateDeviceNode(const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t) {
  SetError(Common::NotSupported(kInterfaceSource.At("CreateDeviceNode", 243)));
}
void o_dir::IOCTL(ioctl_request&) {
  SetError(Common::NotSupported(kInterfaceSource.At("IOCTL", 244)));
}

// --- rio_dir ---

rio_dir* rio_dir::Clone() { return OpenDir(u"."); }

rio_dir* rio_dir::OpenSpecialDir(uint32_t) {
  SetError(Common::NotSupported(kInterfaceSource.At("OpenSpecialDir", 334)));
  return nullptr;
}

// Records the same place as the i_dir version, 194, and not the 244 of o_dir.
void rio_dir::IOCTL(ioctl_request&) {
  SetError(Common::NotSupported(kInterfaceSource.At("IOCTL", 194)));
}
