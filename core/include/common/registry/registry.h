// The settings registry's handles: RegKey and RegValue, the iterators over a key's
// subkeys and values, the predefined root keys and the functions that open them.
//
// Paths are backslash-separated 16-bit texts; names compare without regard to case and
// keep the case in which they were created. A null path or name reads as empty.
//
// Ownership: every handle and iterator is a new object owned by the caller. A handle
// keeps its entry (and the document the entry lives in) alive; handles may be deleted
// in any order, and a handle stays usable after the handle it came from is deleted.
// Changes are written to disk when the last handle on their document goes.
//
// Failures: every operation returns a Common::Error and never throws (only exhaustion
// of memory can interrupt one). An in/out handle is replaced only on success, the handle
// it held then deleted; on failure it is left as it was.
//
// Threads: handles may be used from several threads at once; the registry guards its
// own state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <brisko/error.h>

#include "core/common/dynamic_buffer.h"  // NonCopyable
#include "core/include/common/registry/registry_value.h"

namespace Common {

// Codes of the predefined root keys.
namespace RegRoot {
inline constexpr uint32_t kClassesRoot = 0x80000000;   // HKEY_CLASSES_ROOT
inline constexpr uint32_t kCurrentUser = 0x80000001;   // HKEY_CURRENT_USER
inline constexpr uint32_t kLocalMachine = 0x80000002;  // HKEY_LOCAL_MACHINE
inline constexpr uint32_t kUsers = 0x80000003;         // HKEY_USERS
}  // namespace RegRoot

class RegValue : public NonCopyable {
 public:
  virtual ~RegValue() = default;
  // Decodes the stored value into value (untouched on failure). option has no effect.
  virtual Error GetValue(RegistryValue& value, bool option) = 0;
  // Stores value in memory; it reaches the disk when its document is released.
  virtual Error SetValue(const RegistryValue& value) = 0;
  // The name as stored. Always succeeds.
  virtual Error GetName(std::u16string& name) = 0;
};

class RegKey : public NonCopyable {
 public:
  class Iterator;
  class ValueIterator;
  class KeyIterator;

  virtual ~RegKey() = default;
  // The name as stored ("HKEY_LOCAL_MACHINE" for that root). Always succeeds.
  virtual Error GetName(std::u16string& name) = 0;
  // Null when the key has been deleted or cannot list its children.
  virtual std::unique_ptr<ValueIterator> CreateValueIterator() = 0;
  virtual std::unique_ptr<KeyIterator> CreateKeyIterator() = 0;
  // Opens the value or creates it as an empty TString; an existing value keeps its
  // type and content. The name is taken as it is, backslashes included.
  virtual Error CreateValue(const char16_t* name, std::unique_ptr<RegValue>& value) = 0;
  virtual Error OpenValue(const char16_t* name, std::unique_ptr<RegValue>& value) = 0;
  virtual Error DeleteValue(const char16_t* name) = 0;
  // Opens or creates every key along the path and hands out the last.
  virtual Error CreateSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) = 0;
  virtual Error OpenSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) = 0;
  // Removes the key with everything below it.
  virtual Error DeleteSubkey(const char16_t* path) = 0;
  // The same as DeleteSubkey.
  virtual Error DeleteSubkeyTree(const char16_t* path) = 0;
};

// A position among a key's children of one kind, in storage order. Creating or
// deleting children of the key meanwhile may make it skip or repeat an entry; once the
// key is deleted it stands on nothing.
class RegKey::Iterator : public NonCopyable {
 public:
  virtual ~Iterator() = default;
  virtual void Next() = 0;
  virtual bool IsValid() = 0;
};

class RegKey::ValueIterator : public RegKey::Iterator {
 public:
  // A new handle on the current value; null when there is none or it cannot be opened.
  virtual std::unique_ptr<RegValue> operator*() = 0;
  virtual std::unique_ptr<RegValue> operator->() = 0;
};

class RegKey::KeyIterator : public RegKey::Iterator {
 public:
  // A new handle on the current subkey; null when there is none or it cannot be opened.
  virtual std::unique_ptr<RegKey> operator*() = 0;
  virtual std::unique_ptr<RegKey> operator->() = 0;
};

// Opens the predefined key of rootCode (one of RegRoot) on a registry tree of its own:
// two openings share nothing but the files on disk. option has no effect.
Error OpenRootKey(std::unique_ptr<RegKey>& key, uint32_t rootCode, bool option);

// OpenValue of name on key, then GetValue into value (untouched on failure).
Error OpenAndGetValue(RegKey& key, const char16_t* name, RegistryValue& value, bool option);

}  // namespace Common
