// Registry keys and values: the handle operations over the node tree, the opening of a
// root key and reading one value through a key.
#include "core/common/registry/linux/reg_linux.h"

#include <mutex>
#include <string_view>

#include "core/common/registry/linux/reg_iterators.h"
#include "core/common/registry/linux/registry_errors.h"
#include "core/common/registry/linux/registry_names.h"
#include "core/common/registry/linux/registry_param_error.h"
#include "core/common/registry/linux/registry_roots.h"
#include "core/common/registry/linux/value_text.h"

namespace Common::Registry {
namespace {

constexpr std::u16string_view kTypeAttribute = u"type";

// A null name counts as the empty name, so the lookups and error parameters below never see a null
// pointer.
const char16_t* Text(const char16_t* text) { return text != nullptr ? text : u""; }

bool IsGone(const Node& node) {
  std::lock_guard<std::recursive_mutex> lock(node.Mutex());
  return node.IsDeleted();
}

// Why a lookup below node found nothing: the node itself is gone, or the entry is
// missing. The error names what the caller asked for.
Error NotFound(const Node& node, uint32_t code, const char* function, uint32_t line, const char16_t* asked) {
  // Asked only after the lookup has failed, and before the entry is blamed: a deleted node reports
  // kDeletedItem whatever name was sought.
  if (IsGone(node)) return RegistryError(Code::kDeletedItem, "GetNode", line);
  return RegistryParamError(code, function, line, code == Code::kSubkeyNotFound ? ErrorParam::kKey : ErrorParam::kValue,
                            asked);
}

// Why a value's attributes could not be reached.
Error NoAccess(const Node& node, const char* function, uint32_t line) {
  if (IsGone(node)) return RegistryError(Code::kDeletedItem, "GetNode", line);
  return RegistryError(Code::kReadValueFailed, function, line);
}

// Storage that answered success without making an item cannot hold the entry.
Error NoItem(const char* function, uint32_t line) { return RegistryError(Code::kNotSupported, function, line); }

// Finds the child and opens its node.
Error OpenChild(const std::shared_ptr<Node>& node, ItemKind kind, const char16_t* name, const char* function,
                uint32_t line, std::shared_ptr<Node>& child) {
  // A null reference covers both a missing entry and a deleted parent; NotFound tells them apart.
  std::unique_ptr<ChildRef> ref = FindChild(node, kind, Text(name));
  if (!ref) return NotFound(*node, kind == ItemKind::kKey ? Code::kSubkeyNotFound : Code::kValueNotFound, function,
                            line, Text(name));
  // An entry that was found may still fail to open; that error is passed on and not turned into a
  // not-found one.
  return GetNode(*ref, child);
}

}  // namespace

Error RegKeyImpl::GetName(std::u16string& name) {
  name = node_->Name();
  return Success();
}

std::unique_ptr<RegKey::ValueIterator> RegKeyImpl::CreateValueIterator() {
  std::unique_ptr<ChildRef> ref = ChildRef::Create(node_);
  // The caller gets a null iterator, as for a deleted key. A key that merely has no values gives
  // an iterator that is not valid.
  if (!ref) return nullptr;
  return std::make_unique<ValueIteratorImpl>(std::move(ref));
}

std::unique_ptr<RegKey::KeyIterator> RegKeyImpl::CreateKeyIterator() {
  std::unique_ptr<ChildRef> ref = ChildRef::Create(node_);
  if (!ref) return nullptr;
  return std::make_unique<KeyIteratorImpl>(std::move(ref));
}

Error RegKeyImpl::CreateValue(const char16_t* name, std::unique_ptr<RegValue>& value) {
  std::shared_ptr<Node> child;
  bool existed = false;
  // Opens the value or makes it; existed tells which, and decides below whether defaults are
  // written.
  if (Error error = TryHoldChild(node_, ItemKind::kValue, Text(name), child, existed); error.Failed()) return error;
  if (!child) return NoItem("CreateValue", 240);
  {
    std::unique_ptr<PropsLock> props = PropsLock::Create(child);
    if (!props) return NoAccess(*child, "CreateValue", 244);
    // A new value starts as an empty TString. An existing one is left alone: creating a value that
    // holds Tqword 42 again still reads 42.
    if (!existed) {
      props->Props().SetAttribute(kTypeAttribute, u"TString");
      props->Props().SetText(u"");
    }
  }
  // The old handle goes only now: releasing it may take a key's lock, never to be
  // taken while a value's is held.
  value = std::make_unique<RegValueImpl>(std::move(child));
  return Success();
}

Error RegKeyImpl::OpenValue(const char16_t* name, std::unique_ptr<RegValue>& value) {
  std::shared_ptr<Node> child;
  if (Error error = OpenChild(node_, ItemKind::kValue, name, "OpenValue", 268, child); error.Failed()) return error;
  // The output is assigned last, so a failed open leaves the caller's old handle in place.
  value = std::make_unique<RegValueImpl>(std::move(child));
  return Success();
}

Error RegKeyImpl::DeleteValue(const char16_t* name) {
  std::unique_ptr<ChildRef> ref = FindChild(node_, ItemKind::kValue, Text(name));
  if (!ref) return NotFound(*node_, Code::kValueNotFound, "DeleteValue", 283, Text(name));
  std::shared_ptr<Node> child;
  if (Error error = GetNode(*ref, child); error.Failed()) return error;
  // Only a check: Delete takes the key's lock before the value's.
  if (!PropsLock::Create(child)) {
    // The value was found, but may have been deleted before its lock was asked for; that is
    // reported as a deletion, not as a failed read.
    if (IsGone(*child)) return RegistryError(Code::kDeletedItem, "GetNode", 289);
    return RegistryParamError(Code::kReadValueFailed, "DeleteValue", 290, ErrorParam::kValue, Text(name));
  }
  // The lock taken for the check was a temporary and is released by now, which the lock order
  // needs.
  return Delete(*ref);
}

Error RegKeyImpl::CreateSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) {
  // Goes down one component at a time, opening each level or making it. For Alpha\Beta, Alpha is
  // held as current while Beta is looked up or made.
  std::shared_ptr<Node> current = node_;
  std::u16string_view rest = Text(path);
  // The body runs at least once, so an empty path opens or makes the key with the empty name. A
  // trailing backslash leaves rest empty and adds no level.
  do {
    const std::u16string_view component = TakePathComponent(rest);
    std::shared_ptr<Node> child;
    bool existed = false;
    if (Error error = TryHoldChild(current, ItemKind::kKey, component, child, existed); error.Failed()) return error;
    if (!child) return NoItem("CreateSubkey", 312);
    current = std::move(child);
  } while (!rest.empty());
  // Assigned after the last use of node_: key may be the very pointer that owns this object.
  key = std::make_unique<RegKeyImpl>(std::move(current));
  return Success();
}

Error RegKeyImpl::OpenSubkey(const char16_t* path, std::unique_ptr<RegKey>& key) {
  std::shared_ptr<Node> child;
  if (Error error = OpenChild(node_, ItemKind::kKey, path, "OpenSubkey", 331, child); error.Failed()) return error;
  key = std::make_unique<RegKeyImpl>(std::move(child));
  return Success();
}

Error RegKeyImpl::DeleteSubkey(const char16_t* path) {
  std::unique_ptr<ChildRef> ref = FindChild(node_, ItemKind::kKey, Text(path));
  if (!ref) return NotFound(*node_, Code::kSubkeyNotFound, "DeleteSubkey", 346, Text(path));
  return Delete(*ref);
}

// DeleteSubkey already removes a key together with what lies below it, so both calls share one
// path, and errors name DeleteSubkey.
Error RegKeyImpl::DeleteSubkeyTree(const char16_t* path) { return DeleteSubkey(path); }

Error RegValueImpl::GetValue(RegistryValue& value, bool) {
  std::u16string type;
  std::u16string stored;
  {
    std::unique_ptr<PropsLock> props = PropsLock::Create(node_);
    if (!props) return NoAccess(*node_, "GetValue", 371);
    // Type and text are copied under one lock, so they belong to the same write. Parsing happens
    // after the lock is gone.
    type = props->Props().GetAttribute(kTypeAttribute);
    stored = props->Props().GetText();
  }
  return Deserialize(type, StripQuotes(stored), value);
}

Error RegValueImpl::SetValue(const RegistryValue& value) {
  // Done before the lock is taken, so the value is held only for the two stores.
  auto [type, text] = Serialize(value);
  std::unique_ptr<PropsLock> props = PropsLock::Create(node_);
  if (!props) return NoAccess(*node_, "SetValue", 388);
  props->Props().SetAttribute(kTypeAttribute, std::move(type));
  // GetValue strips these quotes again before parsing.
  props->Props().SetText(QuoteText(text));
  return Success();
}

Error RegValueImpl::GetName(std::u16string& name) {
  // Needs no lock and no check for deletion: the name stays readable after the entry is gone.
  name = node_->Name();
  return Success();
}

}  // namespace Common::Registry

namespace Common {

Error OpenRootKey(std::unique_ptr<RegKey>& key, uint32_t rootCode, bool) {
  using namespace Registry;
  std::shared_ptr<Node> tree;
  std::u16string rootName;
  // Builds a new tree on each call, so two root handles share no nodes in memory.
  if (Error error = CreateRegistry(rootCode, tree, rootName); error.Failed()) return error;
  std::unique_ptr<ChildRef> ref = FindChild(tree, ItemKind::kKey, rootName);
  // A tree without its own root key is reported as a bad map, not as a missing subkey.
  if (!ref) return RegistryError(Code::kBadDirInitializer, "DoCreateRegistry", 1112);
  std::shared_ptr<Node> node;
  if (Error error = GetNode(*ref, node); error.Failed()) return error;
  // The new handle keeps the node alone; the child reference and the tree pointer are let go
  // before the caller's old key is replaced.
  ref.reset();
  tree.reset();
  key = std::make_unique<RegKeyImpl>(std::move(node));
  return Success();
}

Error OpenAndGetValue(RegKey& key, const char16_t* name, RegistryValue& value, bool option) {
  std::unique_ptr<RegValue> handle;
  // Opening and reading are separate steps, so a value deleted between them fails in GetValue. On
  // either failure the error is returned as it came.
  if (Error error = key.OpenValue(name, handle); error.Failed()) return error;
  return handle->GetValue(value, option);
}

}  // namespace Common
