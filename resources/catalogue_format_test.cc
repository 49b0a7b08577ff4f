// Which catalogue blocks may become current: the built-in block, and damaged copies.
#include "resources/catalogue_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "resources/builtin_catalogue.h"
#include "resources/message_ids.h"

namespace Brisko::Internal {
namespace {

using Block = std::vector<unsigned char>;

// Copies the built-in catalogue, changes one aspect of each copy and compares the verdict of
// IsAcceptableCatalogue with the expected one. Get, Put and Resize edit the raw bytes: offset 0
// holds the block's size, offset 4 the stamp, and the entries follow. A second test follows one
// entry of the untouched block to its text.
uint32_t Get(const Block& b, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void Put(Block& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// Keeps the size field in step with the new length, so that a shortened block is refused for the
// reason its case names and not for a size mismatch.
void Resize(Block& b, size_t size) {
  b.resize(size);
  // A block under four bytes has no room for the size field.
  if (size >= 4) Put(b, 0, static_cast<uint32_t>(size));
}

TEST(IsAcceptableCatalogue, RefusesBlocksThatWouldLeadLookupsAstray) {
  const Block builtin(kBuiltinCatalogue, kBuiltinCatalogue + kBuiltinCatalogueSize);
  struct Case {
    const char* what;
    std::function<void(Block&)> change;
    bool accepted;
  };
  // The two accepted cases with entries beyond the end use offsets that are not in kReadEntries;
  // damage there must not cost the user a whole language.
  const Case cases[] = {
      {"as built", [](Block&) {}, true},
      {"stamp 317", [](Block& b) { Put(b, 4, 317); }, false},
      {"size field one larger", [](Block& b) { Put(b, 0, Get(b, 0) + 1); }, false},
      {"size field one smaller", [](Block& b) { Put(b, 0, Get(b, 0) - 1); }, false},
      {"smaller than the entry table", [](Block& b) { Resize(b, Msg::kCatalogueTableEnd - 4); }, false},
      {"only the header", [](Block& b) { Resize(b, 8); }, false},
      {"shorter than a header", [](Block& b) { b.resize(7); }, false},
      {"empty", [](Block& b) { b.clear(); }, false},
      {"read entry beyond the end",
       [](Block& b) { Put(b, Msg::kNotSupported, static_cast<uint32_t>(b.size())); }, false},
      {"read entry wrapping around",
       [](Block& b) { Put(b, Msg::kNotSupported, 0xFFFFFFFFu); }, false},
      {"read entry at an odd offset",
       [](Block& b) { Put(b, Msg::kNotSupported, Get(b, Msg::kNotSupported) + 1); }, false},
      {"last string without its terminator", [](Block& b) { Resize(b, b.size() - 2); }, false},
      {"last string ending in half a unit", [](Block& b) { Resize(b, b.size() - 1); }, false},
      {"unread entry beyond the end",
       [](Block& b) { Put(b, 12, static_cast<uint32_t>(b.size()) + 100); }, true},
      {"language name beyond the end",
       [](Block& b) { Put(b, Msg::kLanguageName, static_cast<uint32_t>(b.size())); }, true},
      {"text moved into an appended string", [](Block& b) {
         // The old length is the offset at which the new string will start, so it is taken before
         // the insert. The four bytes are the unit 'X' and its zero terminator.
         uint32_t at = static_cast<uint32_t>(b.size());
         b.insert(b.end(), {'X', 0, 0, 0});
         Put(b, 0, static_cast<uint32_t>(b.size()));
         // An entry holds the distance from itself, not an offset in the block, hence the
         // subtraction; id plus distance then gives at again.
         Put(b, Msg::kNotSupported, at - Msg::kNotSupported);
       }, true},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that changes do not add up.
    Block block = builtin;
    c.change(block);
    EXPECT_EQ(IsAcceptableCatalogue(block), c.accepted) << c.what;
  }
}

TEST(EntryText, FollowsTheDistanceFromTheEntry) {
  EXPECT_EQ(std::u16string(EntryText(kBuiltinCatalogue, Msg::kNotEnoughMemory)),
            u"Not enough memory to complete the operation.");
}

}  // namespace
}  // namespace Brisko::Internal
