// TagItem: a registry key or value kept as one element of a document ("key" and
// "value" children carrying the attribute "name"), with its iterator and the props
// that reach a value element's attributes and text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/registry/linux/document_changes.h"
#include "core/common/registry/linux/name_index.h"
#include "core/common/registry/linux/registry_item.h"
#include "core/xml/xml_element.h"

namespace Common::Registry {

class TagItem : public Item {
 public:
  class Iterator;
  class Props;

  // Neither element nor changes is owned: both belong to the document that holds the
  // element, which outlives the item. Every change through the item, its iterators or
  // its props is announced to changes before it is made; changes serves items of one
  // document that work under the locks of different nodes.
  TagItem(XmlElement& element, DocumentChanges* changes) : element_(element), changes_(changes) {}

  std::unique_ptr<ItemIterator> CreateIterator() override;
  std::unique_ptr<ItemProps> GetProps() override;
  void MarkDeleted() override {}
  // Appends a "key" or "value" element with the name as E's last child. Refused when
  // the new element would lie deeper than a document may be nested.
  Error CreateSubitem(ItemKind kind, std::u16string_view name, std::unique_ptr<Item>& item) override;

  XmlElement& Element() const { return element_; }

 private:
  friend class Iterator;

  // Where the children stand, by kind and name, built on the first lookup and kept
  // while only this item changes the child list, so that finding one of n children
  // costs O(1) instead of O(n). Renaming a child (its attribute "name") behind this
  // item's back is not seen until the index is next rebuilt; the registry never
  // renames. The name index leads straight to the first position of the children of
  // that kind and name, so that a lookup touches no table in between; next links each
  // position to the following one of its chain, and last (kept for the first position
  // of a chain) tells where the next of the same name is appended.
  // Positions are kept in 32 bits, like NameIndex entries, to keep the index small.
  static constexpr uint32_t kEnd = ~uint32_t{0};
  struct Index {
    NameIndex values;  // hash of the name -> first position of the chain
    NameIndex keys;
    std::vector<uint32_t> next;  // kEnd after the last of a chain
    std::vector<uint32_t> last;  // for the first position of a chain: its last
  };
  // The first position at or after from of a child of the kind and name; kNone when
  // there is none.
  static constexpr size_t kNone = NameIndex::kNone;
  size_t Find(ItemKind kind, std::u16string_view name, size_t from);
  void BuildIndex();
  void IndexChild(size_t position);
  // Whether the child at position exists and is of the kind and name.
  bool Holds(size_t position, bool isValue, std::u16string_view name) const;
  void ForgetIndex() { index_.reset(); }
  void BeforeChange() const { changes_->MarkChanged(); }

  XmlElement& element_;
  DocumentChanges* changes_;
  std::unique_ptr<Index> index_;
};

class TagItem::Iterator : public ItemIterator {
 public:
  explicit Iterator(TagItem& item) : item_(item) {}

  void Next() override { ++position_; }
  bool IsValid() const override { return position_ < item_.element_.children.size(); }
  std::u16string GetName() const override;
  bool IsValue() const override;
  Error Open(std::unique_ptr<Item>& item) override;
  Error Delete() override;
  bool SeekName(ItemKind kind, std::u16string_view name) override;

 private:
  const XmlElement& Current() const { return *item_.element_.children[position_]; }

  TagItem& item_;
  // An index, never a pointer, so that changes to the list never leave it dangling.
  size_t position_ = 0;
};

class TagItem::Props : public ItemProps {
 public:
  explicit Props(TagItem& item) : item_(item) {}

  std::u16string GetAttribute(std::u16string_view name) const override;
  void SetAttribute(std::u16string_view name, std::u16string value) override;
  std::u16string GetText() const override;
  void SetText(std::u16string value) override;

 private:
  TagItem& item_;
};

}  // namespace Common::Registry
