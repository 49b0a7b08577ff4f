// posix_dir: the rio_dir over a POSIX path, with its iterators and the request blocks
// of its IOCTLs. A directory object is only a path: creating one touches no file
// system, and every operation resolves its name against the path when it runs.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/file/backup.h"
#include "core/include/file/dir.h"

namespace dir_watcher {
struct watch_record;
}

// Request blocks of the directory IOCTLs.
namespace dir_ioctl {

// Sets the modification and access times of a named entry (milliseconds since 1970).
struct set_times {
  ioctl_request header{kSetTimes};
  const char16_t* name = nullptr;
  int64_t modify_ms = 0;
  int64_t unused = 0;
  int64_t access_ms = 0;
};

// Device numbers of the volume that holds the directory.
struct device_numbers {
  ioctl_request header{kGetSymLinkTarget};
  uint64_t unused[2] = {};
  const char16_t* full_path = nullptr;  // out: the directory's GetFullPath
  uint32_t major = 0;                   // out
  uint32_t minor = 0;                   // out
};

// The file-system type name in upper case, NUL-terminated; the longest needs 10 units.
struct file_system_type {
  ioctl_request header{kGetFileSystemType};
  char16_t name[10] = {};  // out
};

// Restores the entry name of this directory from a chunk stream.
struct restore_file {
  ioctl_request header{kRestore};
  RestoreHelpers::restore_arguments arguments;
  const char16_t* name = nullptr;  // one name: no "/", not "." or ".."
};

}  // namespace dir_ioctl

static_assert(offsetof(dir_ioctl::restore_file, arguments) == 8 &&
              offsetof(dir_ioctl::restore_file, name) == 32);

class posix_dir : public rio_dir {
 public:
  class stat_iterator;
  class iterator;
  class self_iterator;

  // Well-known locations of OpenSpecialDir.
  static constexpr uint32_t kVarLib = 143;
  static constexpr uint32_t kHome = 144;
  static constexpr uint32_t kHomeAlias = 145;
  static constexpr uint32_t kTemp = 149;
  static constexpr uint32_t kVarLog = 156;

  // path is an 8-bit file-system path, normally absolute.
  explicit posix_dir(std::string path);
  // The directory a listener's Notify receives: it shares the watch record, on which the
  // watcher took a reference for it.
  posix_dir(std::string path, dir_watcher::watch_record* watch);
  // Ends the watch this object holds, if any.
  ~posix_dir() override;
  posix_dir(const posix_dir&) = delete;
  posix_dir& operator=(const posix_dir&) = delete;

  const std::string& Path() const { return path_; }

  // i_dir
  ri_file* OpenForRead(const char16_t* name, bool manual_locks) override;
  ri_file* OpenForRead(i_dir::iterator* entry, bool manual_locks) override;
  ri_file* OpenForRead(const file_identifier* id, bool manual_locks) override;
  posix_dir* OpenDir(const char16_t* name) override;
  posix_dir* OpenDir(i_dir::iterator* entry) override;
  posix_dir* OpenDir(const file_identifier* id) override;
  posix_dir* OpenParentDir(const char16_t*& path) override;
  posix_dir* OpenSpecialDir(uint32_t id) override;
  i_dir::iterator* GetIterator() override;
  i_dir::iterator* GetIterator(const char16_t* name) override;
  i_dir::iterator* GetIterator(const file_identifier* id) override;
  i_dir::iterator* GetSelfIterator() override;
  const char16_t* GetFullPath() override;
  int CompareDir(i_dir* other) override;
  int CompareIdentifiers(const file_identifier* a, const file_identifier* b) override;
  uint32_t GetTraits() override { return 131; }
  void GetDriveSize(uint64_t& total, uint64_t& free, uint64_t& available) override;
  bool IsSeparator(char16_t c) override { return c == u'/'; }
  char16_t GetSeparator() override { return u'/'; }
  bool GetTraitFlag() override { return true; }
  void IOCTL(ioctl_request& request) override;
  // The directory's modification time is polled, about once a second: a change of its
  // entries (created, removed, renamed) or the directory disappearing or coming back is
  // seen; a change inside an entry (a file written to) is not.
  void EnableNotification(dir_listener* listener) override;
  void RearmNotification() override;

  // rio_dir
  ro_file* OpenForWrite(const char16_t* name, bool manual_locks) override;
  ro_file* OpenForWrite(i_dir::iterator* entry, bool manual_locks) override;
  ro_file* OpenForWrite(const file_identifier* id, bool manual_locks) override;
  rio_file* OpenForReadWrite(const char16_t* name, bool manual_locks) override;
  rio_file* OpenForReadWrite(i_dir::iterator* entry, bool manual_locks) override;
  rio_file* OpenForReadWrite(const file_identifier* id, bool manual_locks) override;
  rio_file* Create(const char16_t* name, bool manual_locks, const access_rights* rights) override;

  // o_dir
  void Remove(const char16_t* name) override;
  void Rename(const char16_t* oldName, const char16_t* newName) override;
  void CreateDir(const char16_t* name, const access_rights* rights) override;
  void RemoveDir(const char16_t* name) override;
  void SetAccessRights(const char16_t* name, const access_rights* rights) override;
  void SetUnixOwner(const char16_t* name, uint32_t user, uint32_t group) override;
  void SetUnixPermissions(const char16_t* name, uint32_t mode) override;
  void CreateDeviceNode(const char16_t* name, uint32_t type, uint32_t permissions,
                        uint32_t major, uint32_t minor) override;
  void CreateHardLink(const char16_t* name, const char16_t* existing) override;
  void CreateSymLink(const char16_t* name, const char16_t* target) override;

  // Opens the 8-bit path with POSIX open flags; the outcome becomes this directory's
  // error.
  virtual rio_file* Open(const std::string& path, int flags, bool manual_locks, mode_t mode);
  // The path of name inside this directory; nullopt when the name has no form in the
  // names' code set (then nothing may act on this directory in its place).
  std::optional<std::string> FullPath(const char16_t* name) const;
  // Opens the file name with POSIX open flags (Open for a name of this directory).
  rio_file* OpenByName(const char16_t* name, int flags, bool manual_locks, mode_t mode);
  // The status record of the entry name, links followed (stat); false with the
  // failure as the last error.
  bool EntryStatus(const char16_t* name, struct stat& status);
  // Flushes the directory's own entries to disk (fsync of the directory), so that a
  // rename in it survives a crash; the outcome becomes the last error.
  void SyncEntries();
  // The iterator over an open stream, which it takes over; already on the first entry.
  virtual iterator* NewIterator(const std::string& path, DIR* stream);
  // The iterator describing one path; its error is the outcome of reading the entry.
  virtual self_iterator* NewSelfIterator(const std::string& path);

 private:
  // FullPath for an entry-changing operation: false after storing the failure, when
  // the name cannot be converted or the path is empty.
  bool EntryPath(const char16_t* name, std::string& path, uint32_t code,
                 const Common::SourceLocation& at);
  // Path of an iterator's or identifier's entry; false after storing the failure.
  bool EntryPath(i_dir::iterator* entry, std::string& path);
  bool EntryPath(const file_identifier* id, std::string& path);
  // The path with '/' appended unless it is the root.
  std::string PathWithSlash() const;

  rio_file* OpenByEntry(i_dir::iterator* entry, int flags, bool manual_locks);
  rio_file* OpenById(const file_identifier* id, int flags, bool manual_locks);
  // Records that name has no form in the names' code set.
  void FailUnconvertible(uint32_t code, const Common::SourceLocation& at, const char16_t* name);
  i_dir::iterator* AdoptSelfIterator(self_iterator* it, const Common::SourceLocation& noMemory);

  void SetTimes(const dir_ioctl::set_times& request);
  void GetDeviceNumbers(dir_ioctl::device_numbers& request);
  void GetFileSystemType(dir_ioctl::file_system_type& request);

  std::string path_;
  std::u16string fullPath_;
  dir_watcher::watch_record* watch_ = nullptr;
};

// What the iterators share: the attribute queries, answered from an lstat record of
// the current entry (links are described, not followed).
class posix_dir::stat_iterator : public i_dir::iterator {
 public:
  file_identifier* GetIdentifier() override;
  const char16_t* GetName() override;
  uint64_t GetSize() override;
  uint64_t GetAllocatedSize() override;
  uint32_t GetType() override;
  int64_t GetModifyTime() override;
  int64_t GetChangeTime() override;
  int64_t GetAccessTime() override;
  uint32_t GetUnixMode() override;
  bool IsHidden() override;
  uint32_t GetUnixOwner() override;
  uint32_t GetUnixGroup() override;
  uint64_t GetLinkCount() override;
  uint32_t GetDeviceMajor() override;
  uint32_t GetDeviceMinor() override;
  uint64_t GetFileId() override;
  const char16_t* GetSymLinkTarget() override;

  // The current entry's 8-bit name, or null.
  virtual const char* GetRawName() = 0;
  // Makes the stat record current.
  virtual void StatFile() = 0;
  // Makes the allocated size current.
  virtual void AcquireAllocatedSize() = 0;

 protected:
  friend class posix_dir;

  // The current entry, as a name relative to anchor_ (the directory stream, or the
  // working directory for a whole path), and as a path for error reports.
  virtual const char* AnchoredName() const = 0;
  virtual std::string CurrentPath() const = 0;
  // lstat of the current entry into the record; the outcome becomes the error.
  void DoStat();
  // The per-entry caches forgotten, for a new entry.
  void ForgetEntry();
  // StatFile, then true when the record may answer.
  bool Loaded();
  void LoadAllocatedSize();

  int anchor_ = AT_FDCWD;
  bool statLoaded_ = false;
  struct stat stat_ {};

 private:
  std::u16string name_;
  bool nameLoaded_ = false;
  std::u16string linkTarget_;
  int linkState_ = 0;  // 0 target not read, 1 read, -1 reading failed
  uint64_t allocatedSize_ = 0;
  bool allocatedKnown_ = false;
};

// Iterates over the entries of a directory stream, skipping "." and "..".
class posix_dir::iterator : public posix_dir::stat_iterator {
 public:
  iterator(std::string directoryPath, DIR* stream);
  ~iterator() override;

  void Next() override;
  uint32_t GetType() override;
  const char* GetRawName() override;
  void StatFile() override;
  void AcquireAllocatedSize() override;

 protected:
  const char* AnchoredName() const override;
  std::string CurrentPath() const override;

 private:
  std::string directoryPath_;  // with '/' appended unless it is the root
  DIR* stream_;
  dirent* entry_ = nullptr;
};

// Describes one path; never moves.
class posix_dir::self_iterator : public posix_dir::stat_iterator {
 public:
  explicit self_iterator(std::string path);

  void Next() override;
  const char* GetRawName() override;
  void StatFile() override;
  void AcquireAllocatedSize() override;

 protected:
  const char* AnchoredName() const override { return path_.c_str(); }
  std::string CurrentPath() const override { return path_; }

 private:
  std::string path_;
  std::string leaf_;
};

// A new directory object for the process's working directory, read once per process.
posix_dir* CurrentDir();
