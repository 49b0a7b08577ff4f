// The fixed levels of the root map: their order, their refusals, and how their entries
// open.
#include "core/common/registry/linux/mem_item.h"

#include <gtest/gtest.h>

#include "core/common/registry/linux/registry_errors.h"

namespace Common::Registry {
namespace {

// A factory that records the initializers it is asked for and makes fixed levels of an
// empty list for them.
class RecordingFab : public ItemFab {
 public:
  // Stands in for the factory of directory-mapped levels, so the tests need no file system.
  Error Create(const RegistryDirInitializer& initializer, std::unique_ptr<Item>& item) override {
    asked.push_back(initializer.directory);
    // The new item refers to this factory and to its member empty, so the factory must outlive it.
    item = std::make_unique<MemItem>(empty, *this);
    return Success();
  }
  std::vector<std::u16string> asked;
  RegistryMapEntry empty{u"empty", std::vector<RegistryMapEntry>{}};
};

// Directory entries sit at two depths, beside a filled list and an empty one, so both branches of
// Open are reached.
RegistryMapEntry SampleMap() {
  std::vector<RegistryMapEntry> software{
      {u"Quenlor", RegistryDirInitializer{u"/etc/Quenlor", u"", u".config"}},
      {u"Policies", std::vector<RegistryMapEntry>{}}};
  return {u"root", std::vector<RegistryMapEntry>{
                       {u"HKEY_LOCAL_MACHINE", std::vector<RegistryMapEntry>{{u"Software", software}}},
                       {u"HKEY_USERS", RegistryDirInitializer{u"/etc/Quenlor/Users", u"", u".config"}}}};
}

std::vector<std::u16string> Names(Item& item) {
  std::vector<std::u16string> names;
  for (auto it = item.CreateIterator(); it->IsValid(); it->Next()) {
    EXPECT_FALSE(it->IsValue());
    names.push_back(it->GetName());
  }
  return names;
}

TEST(MemItemTest, ListsEntriesInMapOrderAndOpensThem) {
  auto fab = std::make_unique<RecordingFab>();
  // Taken before fab is moved from. The move hands over the pointer only, so the reference stays
  // good while root lives.
  RecordingFab& recorder = *fab;
  RootItem root(std::make_unique<RegistryMapEntry>(SampleMap()), std::move(fab));
  EXPECT_EQ(Names(root), (std::vector<std::u16string>{u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"}));
  EXPECT_EQ(root.GetProps(), nullptr);

  auto it = root.CreateIterator();
  std::unique_ptr<Item> machine;
  ASSERT_FALSE(it->Open(machine).Failed());
  std::unique_ptr<Item> software;
  // The temporary iterator stands on entry 0, Software. It may die here because the opened item
  // refers to the map.
  ASSERT_FALSE(machine->CreateIterator()->Open(software).Failed());
  EXPECT_EQ(Names(*software), (std::vector<std::u16string>{u"Quenlor", u"Policies"}));

  std::unique_ptr<Item> brand;
  ASSERT_FALSE(software->CreateIterator()->Open(brand).Failed());
  // The iterator still stood on HKEY_LOCAL_MACHINE; opening an entry does not advance it.
  it->Next();
  std::unique_ptr<Item> users;
  ASSERT_FALSE(it->Open(users).Failed());
  // HKEY_LOCAL_MACHINE and Software are lists and never reach the factory; the directories appear
  // in the order they were opened.
  EXPECT_EQ(recorder.asked, (std::vector<std::u16string>{u"/etc/Quenlor", u"/etc/Quenlor/Users"}));
}

TEST(MemItemTest, RefusesNewAndDeletedChildren) {
  RecordingFab fab;
  // A named local, because the MemItem below keeps a reference to it.
  const RegistryMapEntry map = SampleMap();
  MemItem root(map, fab);
  for (ItemKind kind : {ItemKind::kKey, ItemKind::kValue}) {
    std::unique_ptr<Item> item;
    const Error error = root.CreateSubitem(kind, u"New", item);
    EXPECT_EQ(error.Code(), Code::kNotSupported);
    EXPECT_STREQ(error.First()->location.function, "CreateSubitem");
    EXPECT_EQ(item, nullptr);
  }
  const Error error = root.CreateIterator()->Delete();
  EXPECT_EQ(error.Code(), Code::kNotSupported);
  EXPECT_EQ(error.Text(), u"This operation on Linux registry is not supported.");
  EXPECT_STREQ(error.First()->location.function, "Delete");
}

}  // namespace
}  // namespace Common::Registry
