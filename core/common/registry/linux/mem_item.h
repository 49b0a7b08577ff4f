// The fixed upper levels of the registry: a MemItem shows one list entry of the root
// map, whose entries are its subkeys; the RootItem shows the map's top entry and owns
// the map and the factory that opens the directory-mapped levels.
#pragma once

#include <memory>

#include "core/common/registry/linux/registry_item.h"

namespace Common::Registry {

class MemItem : public Item {
 public:
  // entry must hold a list; neither it nor fab is owned.
  MemItem(const RegistryMapEntry& entry, ItemFab& fab) : entry_(entry), fab_(fab) {}

  std::unique_ptr<ItemIterator> CreateIterator() override;
  std::unique_ptr<ItemProps> GetProps() override { return nullptr; }
  void MarkDeleted() override {}
  // Fixed levels take no new children.
  Error CreateSubitem(ItemKind kind, std::u16string_view name, std::unique_ptr<Item>& item) override;

 private:
  const RegistryMapEntry& entry_;
  ItemFab& fab_;
};

class RootItem : public MemItem {
 public:
  RootItem(std::unique_ptr<RegistryMapEntry> map, std::unique_ptr<ItemFab> fab)
      : MemItem(*map, *fab), fab_(std::move(fab)), map_(std::move(map)) {}

 private:
  // Owned here; the MemItem part refers to both.
  std::unique_ptr<ItemFab> fab_;
  std::unique_ptr<RegistryMapEntry> map_;
};

}  // namespace Common::Registry
