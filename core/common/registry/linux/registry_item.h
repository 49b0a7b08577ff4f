// The storage side of the registry tree: an Item knows where one key or value is kept,
// an ItemIterator walks its children, ItemProps reach a value's attributes and text, and
// an ItemFab turns a directory mapping of the root map into an item.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <brisko/error.h>

#include "core/common/dynamic_buffer.h"  // NonCopyable

namespace Common::Registry {

enum class ItemKind : int { kKey = 0, kValue = 1 };

class Item;

class ItemIterator : private NonCopyable {
 public:
  virtual ~ItemIterator() = default;
  virtual void Next() = 0;
  virtual bool IsValid() const = 0;
  // The current child's name and kind.
  virtual std::u16string GetName() const = 0;
  virtual bool IsValue() const = 0;
  // The item of the current child.
  virtual Error Open(std::unique_ptr<Item>& item) = 0;
  // Removes the current child from storage.
  virtual Error Delete() = 0;
  // From the current position, moves to the first child of the kind whose name matches
  // (case-insensitively); false when there is none, the position then past the end.
  // This walks the list; storage with many children may answer from an index instead.
  virtual bool SeekName(ItemKind kind, std::u16string_view name);
};

// True when it stands on a child of the kind whose name matches (case-insensitively).
bool StandsOn(const ItemIterator& it, ItemKind kind, std::u16string_view name);

class ItemProps : private NonCopyable {
 public:
  virtual ~ItemProps() = default;
  // An attribute's value, empty when absent.
  virtual std::u16string GetAttribute(std::u16string_view name) const = 0;
  virtual void SetAttribute(std::u16string_view name, std::u16string value) = 0;
  // The first text piece, empty when there is none.
  virtual std::u16string GetText() const = 0;
  virtual void SetText(std::u16string value) = 0;
};

class Item : private NonCopyable {
 public:
  virtual ~Item() = default;
  // Null when the item has no children to walk.
  virtual std::unique_ptr<ItemIterator> CreateIterator() = 0;
  // Null when the item has no attributes.
  virtual std::unique_ptr<ItemProps> GetProps() = 0;
  // Called just before a deleted item is destroyed.
  virtual void MarkDeleted() = 0;
  // Creates a child of the kind in storage and hands out its item (which may be null).
  virtual Error CreateSubitem(ItemKind kind, std::u16string_view name, std::unique_ptr<Item>& item) = 0;
};

// Where a directory-mapped key lives: an absolute '/'-separated directory and the
// prefix and suffix of its files' names.
struct RegistryDirInitializer {
  std::u16string directory;
  std::u16string prefix;
  std::u16string suffix;
};

// One entry of the root map: a fixed level with its list of entries, or a mapping onto
// a directory.
struct RegistryMapEntry {
  std::u16string name;
  std::variant<std::vector<RegistryMapEntry>, RegistryDirInitializer> content;
};

class ItemFab {
 public:
  virtual ~ItemFab() = default;
  virtual Error Create(const RegistryDirInitializer& initializer, std::unique_ptr<Item>& item) = 0;
};

}  // namespace Common::Registry
