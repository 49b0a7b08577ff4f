// The in-memory registry tree: a Node is the shared, locked representative of one open
// key or value over its Item, and the operations here find, create, open and delete
// children. Lock order: a parent's lock before any child's; code that holds a value's
// lock never then takes its key's lock.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/common/registry/linux/registry_item.h"
#include "core/xml/xml_element.h"  // kMaxXmlDepth

namespace Common::Registry {

// The deepest node below the hidden root (at 0): a document's nesting bound plus the
// fixed levels above the deepest document (a predefined root, Software, Policies and
// the brand level).
inline constexpr size_t kMaxNodeDepth = kMaxXmlDepth + 4;

class Node {
 public:
  // A node is only ever held by shared pointers. kind tells the cache key the parent
  // files it under; depth is the parent's plus one (0 for the hidden root).
  static std::shared_ptr<Node> Create(std::u16string name, ItemKind kind, std::shared_ptr<Node> parent,
                                      std::unique_ptr<Item> item);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Takes the parent's lock to leave its cache and destroy the item, so that the item's
  // last act (a document's write-back) never overlaps the parent removing the entry.
  // So dropping the last holder of a node counts as taking its parent's lock: never do
  // it while holding the lock of another node below that parent.
  ~Node();

  const std::u16string& Name() const { return name_; }
  size_t Depth() const { return depth_; }
  std::recursive_mutex& Mutex() const { return mutex_; }
  // Guarded by Mutex(): the storage, null once the node is deleted.
  Item* GetItem() const { return item_.get(); }
  bool IsDeleted() const { return item_ == nullptr; }

 private:
  friend class NodeAccess;
  Node(std::u16string name, ItemKind kind, std::shared_ptr<Node> parent, std::unique_ptr<Item> item);

  // A child in the cache. node expires when the child's last holder goes; raw stays
  // valid until the child's destructor, under this node's lock, removes the entry.
  struct CachedChild {
    std::weak_ptr<Node> node;
    Node* raw;
  };

  const std::u16string name_;
  const std::u16string cacheKey_;
  const size_t depth_;
  // Members go in reverse: the item first, the lock, the cache, and the parent last,
  // so a parent's item always outlives its children's.
  const std::shared_ptr<Node> parent_;
  // Child nodes that exist or are being destroyed, by kind letter and exact name.
  std::map<std::u16string, CachedChild> children_;
  mutable std::recursive_mutex mutex_;
  std::unique_ptr<Item> item_;
};

// A position among a node's children. Each step locks the parent for its duration and
// answers "no child" once the parent has been deleted, so the iterator never touches
// destroyed storage. Destroying it drops the item iterator before the parent.
class ChildRef {
 public:
  // Null when the node is deleted or its item has no children to walk.
  static std::unique_ptr<ChildRef> Create(std::shared_ptr<Node> parent);

  const std::shared_ptr<Node>& Parent() const { return parent_; }
  bool IsValid() const;
  void Next();
  // The current child's kind and name; empty once the parent is deleted.
  bool IsValue() const;
  std::u16string GetName() const;

  // Remembers the child this position was found for, so that a later GetNode or
  // Delete finds it again when the list has changed underneath.
  void SetWanted(ItemKind kind, std::u16string name);

 private:
  friend class NodeAccess;
  ChildRef(std::shared_ptr<Node> parent, std::unique_ptr<ItemIterator> iterator)
      : parent_(std::move(parent)), iterator_(std::move(iterator)) {}

  std::shared_ptr<Node> parent_;
  std::unique_ptr<ItemIterator> iterator_;
  bool hasWanted_ = false;
  ItemKind wantedKind_ = ItemKind::kKey;
  std::u16string wantedName_;
};

// Exclusive access to a value's attributes: holds the lock of the value's key, then the
// value's own, while it lives. The key's walks read its children's names from the same
// attribute lists that a value's changes may reallocate, so both must be under one lock.
class PropsLock {
 public:
  // Null when the node is deleted or its item has no attributes.
  static std::unique_ptr<PropsLock> Create(std::shared_ptr<Node> node);
  ItemProps& Props() { return *props_; }

 private:
  PropsLock(std::shared_ptr<Node> node, std::unique_lock<std::recursive_mutex> parentLock,
            std::unique_lock<std::recursive_mutex> lock, std::unique_ptr<ItemProps> props)
      : node_(std::move(node)),
        parentLock_(std::move(parentLock)),
        lock_(std::move(lock)),
        props_(std::move(props)) {}

  std::shared_ptr<Node> node_;
  std::unique_lock<std::recursive_mutex> parentLock_;  // not owning one for the hidden root
  std::unique_lock<std::recursive_mutex> lock_;
  std::unique_ptr<ItemProps> props_;
};

// The child that path names below node: backslash-separated components, every one but
// the last a key; a value is named by one component only. Null when not found (every
// failure on the way counts as not found).
std::unique_ptr<ChildRef> FindChild(const std::shared_ptr<Node>& node, ItemKind kind,
                                    std::u16string_view path);

// Opens the child of the kind and name, or creates it in storage; existed tells which.
// child may stay null on success when the storage made no item.
Error TryHoldChild(const std::shared_ptr<Node>& node, ItemKind kind, std::u16string_view name,
                   std::shared_ptr<Node>& child, bool& existed);

// The node of the child the position stands on.
Error GetNode(ChildRef& ref, std::shared_ptr<Node>& child);

// Marks the child's node (and its cached subtree) deleted, then removes it from storage.
Error Delete(ChildRef& ref);

// Marks node and every cached node below it deleted and destroys their items.
void MarkDeleted(const std::shared_ptr<Node>& node);

}  // namespace Common::Registry
