// NameIndex: entries are found again after the table grows or takes room ahead, also
// when many share one hash or crowd the end of the table, and an absent name finds
// nothing.
#include "core/common/registry/linux/name_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Common::Registry {
namespace {

TEST(NameIndexTest, FindsEveryEntryAcrossGrowthAndSharedHashes) {
  struct Case {
    const char* shape;
    uint64_t (*hash)(size_t name);
    size_t reserveAt;  // after this many names, room for all is reserved; kNames: never
  };
  constexpr size_t kNames = 1000;
  const auto spread = [](size_t name) { return uint64_t(name) * 0x9E3779B97F4A7C15u; };
  const Case cases[] = {
      {"spread", spread, kNames},
      {"one hash for all", [](size_t) { return uint64_t{0xFFFFFFFF00000000u}; }, kNames},
      {"crowding the last slots", [](size_t name) { return uint64_t(0xFFFFFFFFu - name % 3) << 32; }, kNames},
      {"room reserved ahead", spread, 0},
      {"room reserved with entries in", spread, kNames / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    NameIndex index;
    // Entry e holds the name names[e]; here every name is filed under entry 2 * name.
    std::vector<size_t> names;
    for (size_t name = 0; name < kNames; ++name) {
      if (name == c.reserveAt) index.Reserve(kNames);
      EXPECT_EQ(index.Find(c.hash(name), [&](size_t e) { return names[e / 2] == name; }), NameIndex::kNone);
      names.push_back(name);
      index.Insert(c.hash(name), 2 * name);
    }
    for (size_t name = 0; name < kNames; ++name) {
      ASSERT_EQ(index.Find(c.hash(name), [&](size_t e) { return names[e / 2] == name; }), 2 * name) << name;
    }
    EXPECT_EQ(index.Find(c.hash(kNames), [&](size_t e) { return names[e / 2] == kNames; }), NameIndex::kNone);
  }
}

}  // namespace
}  // namespace Common::Registry
