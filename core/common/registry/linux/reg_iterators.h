// Iterators over one kind of a key's children: ValueIteratorImpl stops on values only,
// KeyIteratorImpl on subkeys only; both hand out new handles for the current child.
#pragma once

#include <memory>

#include "core/common/registry/linux/reg_linux.h"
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

// An iterator handing out handles of type HandleImpl for the children of kind Kind.
template <typename Base, typename Handle, typename HandleImpl, ItemKind Kind>
class KindIteratorImpl final : public Base {
 public:
  explicit KindIteratorImpl(std::unique_ptr<ChildRef> ref) : cursor_(std::move(ref), Kind) {}

  void Next() override { cursor_.Next(); }
  bool IsValid() override { return cursor_.IsValid(); }
  std::unique_ptr<Handle> operator*() override {
    std::shared_ptr<Node> node = cursor_.Current();
    if (!node) return nullptr;
    return std::make_unique<HandleImpl>(std::move(node));
  }
  std::unique_ptr<Handle> operator->() override { return **this; }

 private:
  KindCursor cursor_;
};

using ValueIteratorImpl = KindIteratorImpl<RegKey::ValueIterator, RegValue, RegValueImpl, ItemKind::kValue>;
using KeyIteratorImpl = KindIteratorImpl<RegKey::KeyIterator, RegKey, RegKeyImpl, ItemKind::kKey>;

}  // namespace Common::Registry
