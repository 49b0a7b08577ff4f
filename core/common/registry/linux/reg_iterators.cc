// Value and key iterators over the children of a registry key.
#include "core/common/registry/linux/reg_iterators.h"

#include <mutex>

#include "core/common/registry/linux/reg_linux.h"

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

std::unique_ptr<RegValue> ValueIteratorImpl::operator*() {
  std::shared_ptr<Node> node = cursor_.Current();
  if (!node) return nullptr;
  return std::make_unique<RegValueImpl>(std::move(node));
}

std::unique_ptr<RegKey> KeyIteratorImpl::operator*() {
  std::shared_ptr<Node> node = cursor_.Current();
  if (!node) return nullptr;
  return std::make_unique<RegKeyImpl>(std::move(node));
}

}  // namespace Common::Registry
