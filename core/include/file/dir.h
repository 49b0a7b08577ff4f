// The directory interfaces, their iterator and the entry identifier. Every file,
// directory, iterator or identifier an operation returns is a new object owned by the
// caller; null means failure and the error is then in this directory's last error.
//
// Threads: a directory, iterator or identifier object is used by one thread at a time;
// CurrentDir and CreateDirTree may be called from any thread. Names pass through one
// process-wide converter behind one mutex (plain ASCII names skip it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/include/file/file.h"

// Codes of the directory IOCTLs; their request blocks belong to the implementation.
namespace dir_ioctl {
inline constexpr uint64_t kSetTimes = FourCharCode("STME");
inline constexpr uint64_t kBackup = FourCharCode("BKUP");
inline constexpr uint64_t kGetSymLinkTarget = FourCharCode("GSYP");
inline constexpr uint64_t kRestore = FourCharCode("RSTR");
inline constexpr uint64_t kGetFileSystemType = FourCharCode("GFST");
}  // namespace dir_ioctl

// Rights for a new file or directory; only the permission bits are used on POSIX.
struct access_rights {
  uint32_t reserved = 0;
  uint32_t mode = 0;
};

// Entry type codes of an iterator (and, without the directory, of CreateDeviceNode).
namespace entry_type {
inline constexpr uint32_t kRegular = 0;
inline constexpr uint32_t kCharDevice = 1;
inline constexpr uint32_t kBlockDevice = 2;
inline constexpr uint32_t kFifo = 3;
inline constexpr uint32_t kSocket = 4;
inline constexpr uint32_t kSymLink = 5;
inline constexpr uint32_t kDirectory = 128;
}  // namespace entry_type

// A copyable token naming one entry of a directory; accepted by the directory whose
// iterator produced it.
class file_identifier {
 public:
  virtual ~file_identifier();
  // A new identifier for the same entry, or null when memory is short.
  virtual file_identifier* Clone() const = 0;
};

// The identifier of this library's directories: one shared, immutable block with the
// entry's 16-bit name and its raw 8-bit name.
class the_identifier : public file_identifier {
 public:
  // rawName includes its terminating NUL in rawSize; null when there is none.
  the_identifier(std::u16string name, const char* rawName, size_t rawSize);
  ~the_identifier() override;
  the_identifier* Clone() const override;

  const std::u16string& Name() const { return block_->name; }
  // The raw name with its NUL, or null.
  const char* RawName() const { return block_->hasRaw ? block_->raw.c_str() : nullptr; }

 private:
  struct Block {
    std::u16string name;
    std::string raw;
    bool hasRaw = false;
  };
  explicit the_identifier(std::shared_ptr<const Block> block) : block_(std::move(block)) {}
  std::shared_ptr<const Block> block_;
};

class i_dir;
class si_dir;
class ri_dir;
class ro_dir;
class rio_dir;

// Told when a watched directory changes (i_dir::EnableNotification). Counted references:
// a new listener has none; every directory watching with it holds one, and the watcher
// one more while Notify runs. The last Release destroys it through its destructor.
class dir_listener {
 public:
  dir_listener() = default;
  dir_listener(const dir_listener&) = delete;
  dir_listener& operator=(const dir_listener&) = delete;

  // Runs on the watcher thread, with no lock of the library held. directory is a
  // temporary object for the changed directory that shares its watch: through it the
  // listener may RearmNotification, or EnableNotification with another listener or null.
  // It must not throw (an exception leaving it ends the process).
  virtual void Notify(i_dir* directory) = 0;
  virtual ~dir_listener();

  void AddRef() { references_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  std::atomic<uint64_t> references_{0};
};

// A readable directory.
class i_dir : public virtual file_object {
 public:
  // Stands on one entry; at the end its last error is "The end of the file has been
  // reached.". Query results are valid until the next Next.
  class iterator : public virtual file_object {
   public:
    ~iterator() override;
    virtual void Next() = 0;
    virtual file_identifier* GetIdentifier() = 0;
    virtual const char16_t* GetName() = 0;
    virtual const void* QueryEntry5();
    virtual const char16_t* GetAltName();
    virtual uint64_t QueryEntry7();
    virtual uint64_t GetSize() = 0;
    virtual uint64_t GetAllocatedSize();
    virtual uint32_t GetType() = 0;
    // Times in milliseconds since 1970.
    virtual int64_t GetModifyTime();
    virtual int64_t GetChangeTime();
    virtual int64_t GetExtraTime();
    virtual int64_t GetAccessTime();
    virtual uint32_t QueryEntry15();
    virtual uint32_t GetUnixMode();
    virtual bool IsHidden();
    virtual uint32_t GetUnixOwner();
    virtual uint32_t GetUnixGroup();
    virtual uint64_t QueryEntry20();
    virtual uint64_t GetLinkCount();
    virtual uint32_t GetDeviceMajor();
    virtual uint32_t GetDeviceMinor();
    virtual uint64_t QueryEntry24();
    virtual uint64_t GetFileId();
    virtual const char16_t* GetSymLinkTarget();
  };

  virtual ri_file* OpenForRead(const char16_t* name, bool manual_locks) = 0;
  virtual ri_file* OpenForRead(iterator* entry, bool manual_locks) = 0;
  virtual ri_file* OpenForRead(const file_identifier* id, bool manual_locks) = 0;
  virtual ri_dir* OpenDir(const char16_t* name) = 0;
  virtual ri_dir* OpenDir(iterator* entry) = 0;
  virtual ri_dir* OpenDir(const file_identifier* id) = 0;
  // Opens the directory part of a relative path and advances path to its last
  // component.
  virtual ri_dir* OpenParentDir(const char16_t*& path) = 0;
  virtual i_dir* Clone();
  virtual i_dir* OpenSpecialDir(uint32_t id);
  virtual iterator* GetIterator() = 0;
  virtual iterator* GetIterator(const char16_t* name) = 0;
  virtual iterator* GetIterator(const file_identifier* id) = 0;
  virtual iterator* GetSelfIterator() = 0;
  // This directory's path, owned by the directory; null when unknown.
  virtual const char16_t* GetFullPath();
  // 0 same directory, 1 other lies inside this one, 2 unrelated or not comparable.
  virtual int CompareDir(i_dir* other) = 0;
  virtual int CompareIdentifiers(const file_identifier* a, const file_identifier* b) = 0;
  virtual uint32_t GetTraits();
  virtual void GetDriveSize(uint64_t& total, uint64_t& free, uint64_t& available);
  virtual void GetVolumeLabel(char16_t* buffer, size_t capacity);
  virtual bool IsSeparator(char16_t c);
  virtual char16_t GetSeparator();
  virtual bool GetTraitFlag();
  // Unknown codes report "The operation is not supported." whatever was pending.
  void IOCTL(ioctl_request& request) override;
  // Watches this directory for changes with listener (one notification, then again only
  // after RearmNotification); null ends the watch. Directories that cannot watch report
  // "The operation is not supported.".
  virtual void EnableNotification(dir_listener* listener);
  virtual void RearmNotification();
  // The directory and identifier to use for id: this directory resolves no links.
  virtual std::pair<ri_dir*, file_identifier*> ResolveSymLinks(const file_identifier* id);
  virtual const void* QueryDir26();
  virtual std::pair<const void*, const void*> QueryDir27();
  virtual uint64_t QueryDir28();
  ~i_dir() override;
};

// A writable directory.
class o_dir : public virtual file_object {
 public:
  virtual ro_file* OpenForWrite(const char16_t* name, bool manual_locks) = 0;
  // Deletes a file.
  virtual void Remove(const char16_t* name) = 0;
  virtual void Rename(const char16_t* oldName, const char16_t* newName) = 0;
  virtual void CreateHardLink(const char16_t* name, const char16_t* existing);
  virtual void CreateSymLink(const char16_t* name, const char16_t* target);
  // Null rights mean 0755.
  virtual void CreateDir(const char16_t* name, const access_rights* rights) = 0;
  virtual void RemoveDir(const char16_t* name) = 0;
  virtual void SetAccessRights(const char16_t* name, const access_rights* rights);
  virtual void SetDOSAttributes(const char16_t* name, uint32_t attributes);
  virtual void SetUnixPermissions(const char16_t* name, uint32_t mode);
  virtual void SetUnixOwner(const char16_t* name, uint32_t user, uint32_t group);
  virtual void CreateDeviceNode(const char16_t* name, uint32_t type, uint32_t permissions,
                                uint32_t major, uint32_t minor);
  void IOCTL(ioctl_request& request) override;
  // Creates (or empties) a file; null rights mean 0644.
  virtual ro_file* Create(const char16_t* name, bool manual_locks,
                          const access_rights* rights) = 0;
  virtual ro_dir* OpenDir(const char16_t* name) = 0;
  virtual ro_dir* OpenParentDir(const char16_t*& path) = 0;
  ~o_dir() override;
};

class si_dir : public i_dir {
 public:
  si_dir* OpenSpecialDir(uint32_t id) override;
};

class ri_dir : public si_dir {
 public:
  ri_dir* OpenSpecialDir(uint32_t id) override;
};

class ro_dir : public o_dir {};

// A directory that reads and writes. The o_dir and i_dir sides share OpenDir and
// OpenParentDir: one overrider returns a rio_dir, which converts to either side.
class rio_dir : public ri_dir, public ro_dir {
 public:
  using i_dir::OpenDir;
  using i_dir::OpenForRead;
  using i_dir::OpenParentDir;

  rio_dir* Clone() override;
  rio_dir* OpenSpecialDir(uint32_t id) override;
  void IOCTL(ioctl_request& request) override;

  ro_file* OpenForWrite(const char16_t* name, bool manual_locks) override = 0;
  virtual ro_file* OpenForWrite(iterator* entry, bool manual_locks) = 0;
  virtual ro_file* OpenForWrite(const file_identifier* id, bool manual_locks) = 0;
  virtual rio_file* OpenForReadWrite(const char16_t* name, bool manual_locks) = 0;
  virtual rio_file* OpenForReadWrite(iterator* entry, bool manual_locks) = 0;
  virtual rio_file* OpenForReadWrite(const file_identifier* id, bool manual_locks) = 0;
  rio_file* Create(const char16_t* name, bool manual_locks,
                   const access_rights* rights) override = 0;
  rio_dir* OpenDir(const char16_t* name) override = 0;
  rio_dir* OpenParentDir(const char16_t*& path) override = 0;
};
