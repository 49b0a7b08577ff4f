// Finding a child by kind and name: the test of one position, and the walk an item
// iterator uses unless its storage knows a faster way.
#include "core/common/registry/linux/registry_item.h"

#include "core/common/registry/linux/registry_names.h"

namespace Common::Registry {

bool StandsOn(const ItemIterator& it, ItemKind kind, std::u16string_view name) {
  return it.IsValid() && it.IsValue() == (kind == ItemKind::kValue) && RegistryNamesEqual(it.GetName(), name);
}

bool ItemIterator::SeekName(ItemKind kind, std::u16string_view name) {
  for (; IsValid(); Next()) {
    if (StandsOn(*this, kind, name)) return true;
  }
  return false;
}

}  // namespace Common::Registry
