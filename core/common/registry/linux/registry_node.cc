// Nodes of the registry tree and the operations on their children.
#include "core/common/registry/linux/registry_node.h"

#include <vector>

#include "core/common/registry/linux/registry_errors.h"
#include "core/common/registry/linux/registry_names.h"

namespace Common::Registry {

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

char16_t KindLetter(bool isValue) { return isValue ? u'v' : u'k'; }

std::u16string CacheKey(bool isValue, std::u16string_view name) {
  std::u16string key(1, KindLetter(isValue));
  key += name;
  return key;
}

Error TooDeep(const char* function, uint32_t line) {
  return RegistryError(Code::kNotSupported, function, line);
}

}  // namespace

// The private parts of Node and ChildRef that the operations below work on. Every
// function that takes a parent node runs under that node's lock.
class NodeAccess {
 public:
  // Files child in parent's cache, replacing the entry its key had.
  static void Remember(Node& parent, const std::shared_ptr<Node>& child) {
    parent.children_[child->cacheKey_] = Node::CachedChild{child, child.get()};
  }

  // The live child filed under key, or null. A child whose last holder has gone but
  // whose destructor has not yet reached this node's lock is finished here first: its
  // item is destroyed now (marked deleted before when deleting), so that it can never
  // act on storage after what the caller does next.
  static std::shared_ptr<Node> Live(Node& parent, const std::u16string& key, bool deleting) {
    const auto found = parent.children_.find(key);
    if (found == parent.children_.end()) return nullptr;
    if (std::shared_ptr<Node> child = found->second.node.lock()) return child;
    Finish(*found->second.raw, deleting);
    parent.children_.erase(found);
    return nullptr;
  }

  // Marks every child of node deleted, the dying ones included.
  static void MarkChildrenDeleted(Node& node) {
    std::vector<std::u16string> keys;
    for (const auto& entry : node.children_) keys.push_back(entry.first);
    for (const std::u16string& key : keys) {
      if (std::shared_ptr<Node> child = Live(node, key, true)) MarkDeleted(child);
    }
  }

  // Taking the dying node's own lock orders this after its last holder's use of it.
  static void Finish(Node& node, bool deleting) {
    Lock lock(node.mutex_);
    if (!node.item_) return;
    if (deleting) node.item_->MarkDeleted();
    node.item_.reset();
  }

  static ItemIterator& Iterator(ChildRef& ref) { return *ref.iterator_; }

  static Node* Parent(const Node& node) { return node.parent_.get(); }

  // Under the parent's lock: makes the position stand on the child it was found for,
  // searching the list anew when the list has changed. False when that child is gone
  // (or, for a position without a wanted child, when it stands past the end).
  static bool Resync(ChildRef& ref) {
    ItemIterator& it = *ref.iterator_;
    if (!ref.hasWanted_) return it.IsValid();
    if (StandsOn(it, ref.wantedKind_, ref.wantedName_)) return true;
    std::unique_ptr<ItemIterator> fresh = ref.parent_->GetItem()->CreateIterator();
    if (!fresh || !fresh->SeekName(ref.wantedKind_, ref.wantedName_)) return false;
    ref.iterator_ = std::move(fresh);
    return true;
  }
};

Node::Node(std::u16string name, ItemKind kind, std::shared_ptr<Node> parent, std::unique_ptr<Item> item)
    : name_(std::move(name)),
      cacheKey_(CacheKey(kind == ItemKind::kValue, name_)),
      depth_(parent ? parent->depth_ + 1 : 0),
      parent_(std::move(parent)),
      item_(std::move(item)) {}

Node::~Node() {
  if (!parent_) return;
  Lock lock(parent_->mutex_);
  const auto found = parent_->children_.find(cacheKey_);
  if (found != parent_->children_.end() && found->second.raw == this) parent_->children_.erase(found);
  item_.reset();
}

std::shared_ptr<Node> Node::Create(std::u16string name, ItemKind kind, std::shared_ptr<Node> parent,
                                   std::unique_ptr<Item> item) {
  return std::shared_ptr<Node>(new Node(std::move(name), kind, std::move(parent), std::move(item)));
}

std::unique_ptr<ChildRef> ChildRef::Create(std::shared_ptr<Node> parent) {
  std::unique_ptr<ItemIterator> iterator;
  {
    Lock lock(parent->Mutex());
    if (parent->IsDeleted()) return nullptr;
    iterator = parent->GetItem()->CreateIterator();
  }
  if (!iterator) return nullptr;
  return std::unique_ptr<ChildRef>(new ChildRef(std::move(parent), std::move(iterator)));
}

bool ChildRef::IsValid() const {
  Lock lock(parent_->Mutex());
  return !parent_->IsDeleted() && iterator_->IsValid();
}

void ChildRef::Next() {
  Lock lock(parent_->Mutex());
  if (!parent_->IsDeleted() && iterator_->IsValid()) iterator_->Next();
}

bool ChildRef::IsValue() const {
  Lock lock(parent_->Mutex());
  return !parent_->IsDeleted() && iterator_->IsValid() && iterator_->IsValue();
}

std::u16string ChildRef::GetName() const {
  Lock lock(parent_->Mutex());
  if (parent_->IsDeleted() || !iterator_->IsValid()) return {};
  return iterator_->GetName();
}

void ChildRef::SetWanted(ItemKind kind, std::u16string name) {
  hasWanted_ = true;
  wantedKind_ = kind;
  wantedName_ = std::move(name);
}

std::unique_ptr<PropsLock> PropsLock::Create(std::shared_ptr<Node> node) {
  std::unique_lock<std::recursive_mutex> parentLock;
  if (Node* parent = NodeAccess::Parent(*node)) parentLock = std::unique_lock<std::recursive_mutex>(parent->Mutex());
  std::unique_lock<std::recursive_mutex> lock(node->Mutex());
  if (node->IsDeleted()) return nullptr;
  std::unique_ptr<ItemProps> props = node->GetItem()->GetProps();
  if (!props) return nullptr;
  return std::unique_ptr<PropsLock>(
      new PropsLock(std::move(node), std::move(parentLock), std::move(lock), std::move(props)));
}

namespace {

// The node of the child it stands on, from the cache or newly opened. The caller
// holds node's lock and has checked that node is live.
Error GetOrCreateChildNode(const std::shared_ptr<Node>& node, ItemIterator& it,
                           std::shared_ptr<Node>& child) {
  const std::u16string name = it.GetName();
  const bool isValue = it.IsValue();
  if (std::shared_ptr<Node> cached = NodeAccess::Live(*node, CacheKey(isValue, name), false)) {
    child = std::move(cached);
    return Success();
  }
  if (node->Depth() >= kMaxNodeDepth) return TooDeep("GetOrCreateChildNode", 158);
  std::unique_ptr<Item> item;
  if (Error error = it.Open(item); error.Failed()) return error;
  child = Node::Create(name, isValue ? ItemKind::kValue : ItemKind::kKey, node, std::move(item));
  NodeAccess::Remember(*node, child);
  return Success();
}

}  // namespace

std::unique_ptr<ChildRef> FindChild(const std::shared_ptr<Node>& node, ItemKind kind,
                                    std::u16string_view path) {
  std::shared_ptr<Node> current = node;
  std::u16string_view rest = path;
  for (;;) {
    const std::u16string_view head = TakePathComponent(rest);
    if (!rest.empty() && kind == ItemKind::kValue) return nullptr;

    std::unique_ptr<ChildRef> ref = ChildRef::Create(current);
    if (!ref) return nullptr;
    // The walk of one level holds current's lock, so the list stays still meanwhile.
    {
      Lock lock(current->Mutex());
      if (current->IsDeleted() || !NodeAccess::Iterator(*ref).SeekName(kind, head)) return nullptr;
    }
    ref->SetWanted(kind, std::u16string(head));
    if (rest.empty()) return ref;

    std::shared_ptr<Node> next;
    if (GetNode(*ref, next).Failed() || !next) return nullptr;
    current = std::move(next);
  }
}

Error TryHoldChild(const std::shared_ptr<Node>& node, ItemKind kind, std::u16string_view name,
                   std::shared_ptr<Node>& child, bool& existed) {
  Lock lock(node->Mutex());
  std::unique_ptr<ItemIterator> it = node->IsDeleted() ? nullptr : node->GetItem()->CreateIterator();
  if (!it) return RegistryError(Code::kDeletedItem, "TryHoldChild", 401);
  if (it->SeekName(kind, name)) {
    std::shared_ptr<Node> found;
    if (Error error = GetOrCreateChildNode(node, *it, found); error.Failed()) return error;
    child = std::move(found);
    existed = true;
    return Success();
  }
  if (node->Depth() >= kMaxNodeDepth) return TooDeep("TryHoldChild", 412);
  // A dying node of that name, whose storage is gone, finishes before the new one starts.
  NodeAccess::Live(*node, CacheKey(kind == ItemKind::kValue, name), false);
  std::unique_ptr<Item> item;
  if (Error error = node->GetItem()->CreateSubitem(kind, name, item); error.Failed()) return error;
  existed = false;
  if (!item) return Success();
  child = Node::Create(std::u16string(name), kind, node, std::move(item));
  NodeAccess::Remember(*node, child);
  return Success();
}

Error GetNode(ChildRef& ref, std::shared_ptr<Node>& child) {
  const std::shared_ptr<Node>& parent = ref.Parent();
  Lock lock(parent->Mutex());
  if (parent->IsDeleted()) return RegistryError(Code::kDeletedItem, "GetNode", 436);
  if (!NodeAccess::Resync(ref)) return RegistryError(Code::kDeletedIterator, "GetNode", 438);
  std::shared_ptr<Node> found;
  if (Error error = GetOrCreateChildNode(parent, NodeAccess::Iterator(ref), found); error.Failed()) {
    return error;
  }
  if (found->IsDeleted()) return RegistryError(Code::kDeletedIterator, "GetNode", 444);
  child = std::move(found);
  return Success();
}

Error Delete(ChildRef& ref) {
  const std::shared_ptr<Node>& parent = ref.Parent();
  Lock lock(parent->Mutex());
  if (parent->IsDeleted()) return RegistryError(Code::kDeletedItem, "Delete", 462);
  // A child that went away since it was found is already what the caller asked for.
  if (!NodeAccess::Resync(ref)) return Success();
  ItemIterator& it = NodeAccess::Iterator(ref);
  if (std::shared_ptr<Node> cached = NodeAccess::Live(*parent, CacheKey(it.IsValue(), it.GetName()), true)) {
    {
      Lock childLock(cached->Mutex());
      if (cached->IsDeleted()) return RegistryError(Code::kDeletedItem, "Delete", 470);
    }
    MarkDeleted(cached);
  }
  return it.Delete();
}

void MarkDeleted(const std::shared_ptr<Node>& node) {
  Lock lock(node->Mutex());
  if (node->IsDeleted()) return;
  // The depth bound on nodes bounds this recursion.
  NodeAccess::MarkChildrenDeleted(*node);
  NodeAccess::Finish(*node, true);
}

}  // namespace Common::Registry
