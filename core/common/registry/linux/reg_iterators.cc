// Walking one kind of a registry key's children.
#include "core/common/registry/linux/reg_iterators.h"

#include <mutex>


namespace Common::Registry {

using Lock = std::lock_guard<std::recursive_mutex>;

KindCursor::KindCursor(std::unique_ptr<ChildRef> ref, ItemKind kind)
    : ref_(std::move(ref)), values_(kind == ItemKind::kValue) {
  Lock lock(ref_->Parent()->Mutex());
  SkipOtherKind();
}

void KindCursor::SkipOtherKind() {
  while (ref_->IsValid() && ref_->IsValue() != values_) ref_->Next();
}

void KindCursor::Next() {
  Lock lock(ref_->Parent()->Mutex());
  if (!ref_->IsValid()) return;
  ref_->Next();
  SkipOtherKind();
}

std::shared_ptr<Node> KindCursor::Current() {
  std::shared_ptr<Node> child;
  Lock lock(ref_->Parent()->Mutex());
  // The list may have changed since the last step; a child of the other kind now at
  // this position is not handed out as one of this kind.
  if (!ref_->IsValid() || ref_->IsValue() != values_) return nullptr;
  if (GetNode(*ref_, child).Failed()) return nullptr;
  return child;
}

}  // namespace Common::Registry
