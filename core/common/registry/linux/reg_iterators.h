// Iterators over one kind of a key's children: ValueIteratorImpl stops on values only,
// KeyIteratorImpl on subkeys only; both hand out new handles for the current child.
#pragma once

#include <memory>

#include "core/common/registry/linux/registry_node.h"
#include "core/include/common/registry/registry.h"

namespace Common::Registry {

// A ChildRef that stands only on children of one kind. Every step holds the key's lock,
// so a step sees the child list as one state.
class KindCursor {
 public:
  // Moves to the first child of the kind.
  KindCursor(std::unique_ptr<ChildRef> ref, ItemKind kind);

  void Next();
  bool IsValid() const { return ref_->IsValid(); }
  // The node of the current child; null when there is none or it cannot be opened.
  std::shared_ptr<Node> Current();

 private:
  void SkipOtherKind();

  std::unique_ptr<ChildRef> ref_;
  const bool values_;
};

class ValueIteratorImpl final : public RegKey::ValueIterator {
 public:
  explicit ValueIteratorImpl(std::unique_ptr<ChildRef> ref) : cursor_(std::move(ref), ItemKind::kValue) {}

  void Next() override { cursor_.Next(); }
  bool IsValid() override { return cursor_.IsValid(); }
  std::unique_ptr<RegValue> operator*() override;
  std::unique_ptr<RegValue> operator->() override { return **this; }

 private:
  KindCursor cursor_;
};

class KeyIteratorImpl final : public RegKey::KeyIterator {
 public:
  explicit KeyIteratorImpl(std::unique_ptr<ChildRef> ref) : cursor_(std::move(ref), ItemKind::kKey) {}

  void Next() override { cursor_.Next(); }
  bool IsValid() override { return cursor_.IsValid(); }
  std::unique_ptr<RegKey> operator*() override;
  std::unique_ptr<RegKey> operator->() override { return **this; }

 private:
  KindCursor cursor_;
};

}  // namespace Common::Registry
