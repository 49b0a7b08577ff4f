// Walking and opening the fixed levels of the root map.
#include "core/common/registry/linux/mem_item.h"

#include "core/common/registry/linux/registry_errors.h"

namespace Common::Registry {
namespace {

using EntryList = std::vector<RegistryMapEntry>;

// Steps through one list of the map by position. It keeps references only, so the list and the
// factory must outlive it. GetName and Open index the list unchecked, so IsValid must hold first.
class MemItemIterator : public ItemIterator {
 public:
  MemItemIterator(const EntryList& list, ItemFab& fab) : list_(list), fab_(fab) {}

  void Next() override { ++position_; }
  bool IsValid() const override { return position_ < list_.size(); }
  std::u16string GetName() const override { return list_[position_].name; }
  bool IsValue() const override { return false; }
  Error Open(std::unique_ptr<Item>& item) override {
    const RegistryMapEntry& entry = list_[position_];
    // A directory initializer goes to the factory; otherwise the entry is wrapped in another
    // MemItem, which refers to it in place.
    if (const auto* initializer = std::get_if<RegistryDirInitializer>(&entry.content)) {
      return fab_.Create(*initializer, item);
    }
    item = std::make_unique<MemItem>(entry, fab_);
    return Success();
  }
  Error Delete() override { return RegistryError(Code::kNotSupported, "Delete", 376); }

 private:
  const EntryList& list_;
  ItemFab& fab_;
  size_t position_ = 0;
};

}  // namespace

std::unique_ptr<ItemIterator> MemItem::CreateIterator() {
  // std::get throws when the entry holds no list. The iterator refers to the map's list, not to
  // this item.
  return std::make_unique<MemItemIterator>(std::get<EntryList>(entry_.content), fab_);
}

Error MemItem::CreateSubitem(ItemKind, std::u16string_view, std::unique_ptr<Item>&) {
  return RegistryError(Code::kNotSupported, "CreateSubitem", 352);
}

}  // namespace Common::Registry
