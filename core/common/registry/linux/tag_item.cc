// Keys and values as elements of a registry document: creating, walking, finding,
// opening and removing child elements, and a value element's attributes and text.
#include "core/common/registry/linux/tag_item.h"

#include "core/common/registry/linux/registry_errors.h"
#include "core/common/registry/linux/registry_names.h"
#include "core/common/registry/linux/registry_vocabulary.h"

namespace Common::Registry {
namespace {

bool IsValueElement(const XmlElement& element) { return element.name == kValueTag; }

// The child's name without a copy; empty when absent.
std::u16string_view NameView(const XmlElement& element) {
  const auto found = element.attributes.find(kNameAttribute);
  return found != element.attributes.end() ? std::u16string_view(found->second) : std::u16string_view();
}

// Nesting depth of the element within its document (the root counts as 1).
size_t DepthOf(const XmlElement& element) {
  size_t depth = 1;
  for (const XmlElement* up = element.parent; up != nullptr; up = up->parent) ++depth;
  return depth;
}

// Attribute names reach the props as 16-bit strings but are always ASCII.
std::string Narrow(std::u16string_view name) {
  std::string narrow(name.size(), '\0');
  for (size_t k = 0; k < name.size(); ++k) narrow[k] = char(name[k] & 0xFF);
  return narrow;
}

}  // namespace

std::unique_ptr<ItemIterator> TagItem::CreateIterator() { return std::make_unique<Iterator>(*this); }

std::unique_ptr<ItemProps> TagItem::GetProps() { return std::make_unique<Props>(*this); }

Error TagItem::CreateSubitem(ItemKind kind, std::u16string_view name, std::unique_ptr<Item>& item) {
  // A deeper element could be neither written nor read back, so its data would be lost.
  if (DepthOf(element_) >= kMaxXmlDepth) return RegistryError(Code::kNotSupported, "CreateSubitem", 1208);
  BeforeChange();
  // Made where the document lives, so that it is freed with the document at once.
  XmlElement* added = NewChildElement(element_, kind == ItemKind::kValue ? kValueTag : kKeyTag);
  SetElementAttribute(*added, kNameAttribute, name);
  if (index_) IndexChild(element_.children.size() - 1);
  item = std::make_unique<TagItem>(*added, changes_);
  return Success();
}

void TagItem::BuildIndex() {
  index_ = std::make_unique<Index>();
  const size_t children = element_.children.size();
  index_->next.reserve(children);
  index_->last.reserve(children);
  for (size_t k = 0; k < children; ++k) IndexChild(k);
}

void TagItem::IndexChild(size_t position) {
  const XmlElement& child = *element_.children[position];
  const bool isValue = IsValueElement(child);
  const std::u16string_view name = NameView(child);
  const uint64_t hash = RegistryNameHash(name);
  NameIndex& names = isValue ? index_->values : index_->keys;
  index_->next.resize(position + 1, kEnd);
  index_->last.resize(position + 1, kEnd);
  const size_t first = names.Find(hash, [&](size_t at) { return Holds(at, isValue, name); });
  if (first == kNone) {
    names.Insert(hash, position);
    index_->last[position] = uint32_t(position);
    return;
  }
  index_->next[index_->last[first]] = uint32_t(position);
  index_->last[first] = uint32_t(position);
}

bool TagItem::Holds(size_t position, bool isValue, std::u16string_view name) const {
  if (position >= element_.children.size()) return false;
  const XmlElement& child = *element_.children[position];
  return IsValueElement(child) == isValue && RegistryNamesEqual(NameView(child), name);
}

size_t TagItem::Find(ItemKind kind, std::u16string_view name, size_t from) {
  const bool isValue = kind == ItemKind::kValue;
  const uint64_t hash = RegistryNameHash(name);
  // A second pass with a fresh index covers a list changed behind this item's back:
  // the first trusts the index's hashes, the second, fresh one compares names.
  for (int pass = 0; pass < 2; ++pass) {
    if (!index_ || pass == 1) BuildIndex();
    const NameIndex& names = isValue ? index_->values : index_->keys;
    const size_t first = names.Find(hash, [&](size_t at) { return pass == 0 || Holds(at, isValue, name); });
    if (first == kNone) return kNone;
    uint32_t position = uint32_t(first);
    while (position != kEnd && position < from) position = index_->next[position];
    if (position == kEnd) return kNone;
    if (Holds(position, isValue, name)) return position;
  }
  return kNone;
}

std::u16string TagItem::Iterator::GetName() const { return std::u16string(NameView(Current())); }

bool TagItem::Iterator::IsValue() const { return IsValueElement(Current()); }

Error TagItem::Iterator::Open(std::unique_ptr<Item>& item) {
  item = std::make_unique<TagItem>(*item_.element_.children[position_], item_.changes_);
  return Success();
}

Error TagItem::Iterator::Delete() {
  item_.BeforeChange();
  const XmlElement* child = &*item_.element_.children[position_];
  std::unique_ptr<XmlElement> removed = RemoveChildElement(item_.element_, child);
  if (!removed) return RegistryError(Code::kRemoveTagFailed, "Delete", 1151);
  // Positions after the removed child have moved.
  item_.ForgetIndex();
  return Success();
}

bool TagItem::Iterator::SeekName(ItemKind kind, std::u16string_view name) {
  const size_t children = item_.element_.children.size();
  if (position_ >= children) return false;
  const size_t found = item_.Find(kind, name, position_);
  position_ = found == kNone ? children : found;
  return found != kNone;
}

std::u16string TagItem::Props::GetAttribute(std::u16string_view name) const {
  return GetElementAttribute(item_.element_, Narrow(name), u"");
}

void TagItem::Props::SetAttribute(std::u16string_view name, std::u16string value) {
  item_.BeforeChange();
  SetElementAttribute(item_.element_, Narrow(name), std::move(value));
}

std::u16string TagItem::Props::GetText() const {
  const auto& texts = item_.element_.texts;
  return texts.empty() ? std::u16string() : std::u16string(texts.front());
}

void TagItem::Props::SetText(std::u16string value) {
  item_.BeforeChange();
  auto& texts = item_.element_.texts;
  if (texts.empty()) {
    texts.emplace_back(value);
  } else {
    texts.front() = value;
  }
}

}  // namespace Common::Registry
