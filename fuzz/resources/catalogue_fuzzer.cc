// Catalogue acceptance over arbitrary bytes, then lookups through the accepted block.
// The acceptance check is compared with a reading of the block that tests every bound
// itself: a block is accepted exactly when its layout is right and every entry the
// library reads leads to a terminated string inside it. An accepted block is made the
// current catalogue; every entry the library reads is looked up and read to its
// terminator (ASan sees a read past the exact-size copy), and every entry of the table
// is put to the catalogue range check that decides whether an error text is referenced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/common/current_catalogue.h"
#include "core/common/error.h"
#include "resources/catalogue_format.h"
#include "resources/message_catalogue.h"
#include "resources/message_ids.h"

namespace {

using Block = std::span<const unsigned char>;

constexpr Common::SourceFile kSource{"fuzz/resources/catalogue_fuzzer"};

void Require(bool condition) {
  if (!condition) std::abort();
}

uint32_t U32At(Block block, uint64_t at) {
  uint32_t value;
  std::memcpy(&value, block.data() + at, sizeof value);
  return value;
}

// Where entry id's string starts, from the entry's distance; may lie anywhere.
uint64_t StringOffset(Block block, uint32_t id) { return uint64_t{id} + U32At(block, id); }

// The units of entry id's string before its terminator, when the string starts at an
// even offset and ends inside the block.
std::optional<size_t> StringLength(Block block, uint32_t id) {
  const uint64_t start = StringOffset(block, id);
  if (start % 2 != 0 || start > block.size()) return std::nullopt;
  for (uint64_t at = start; block.size() - at >= 2; at += 2) {
    if (block[at] == 0 && block[at + 1] == 0) return (at - start) / 2;
  }
  return std::nullopt;
}

bool ShouldAccept(Block block) {
  if (block.size() < Brisko::Msg::kCatalogueTableEnd) return false;
  if (U32At(block, 0) != block.size() || U32At(block, 4) != Brisko::Msg::kCatalogueStamp)
    return false;
  for (uint32_t id : Brisko::Msg::kReadEntries) {
    if (!StringLength(block, id)) return false;
  }
  return true;
}

void LookUpEverything(Block block) {
  for (uint32_t id : Brisko::Msg::kReadEntries) {
    const char16_t* text = Brisko::LookupMessage(id);
    Require(reinterpret_cast<const unsigned char*>(text) == block.data() + StringOffset(block, id));
    const size_t length = *StringLength(block, id);
    volatile char16_t unit = 0;
    for (size_t i = 0; i < length; ++i) unit = text[i];
    Require(text[length] == 0);
    (void)unit;
    // A text of the current catalogue is referenced by the error, not copied.
    const Common::Error error(0x40002, kSource.At("LookUpEverything", 1), text);
    Require(error.Text() == std::u16string(text, length));
  }
  // Every entry of the table, its string in the block or not: the range check must
  // agree with the block's own size. No byte outside the block is read.
  for (uint32_t id = 8; id < Brisko::Msg::kCatalogueTableEnd; id += 4) {
    const uint64_t offset = StringOffset(block, id);
    const auto address = reinterpret_cast<uintptr_t>(block.data()) + offset;
    Require(Common::IsInCurrentCatalogue(reinterpret_cast<const void*>(address)) ==
            (offset < block.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The first lookup subscribes to language changes, which installs the catalogue of
  // the environment's language; that must happen before a block is made current.
  Brisko::LookupMessage(Brisko::Msg::kNotSupported);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so that any read past the end is caught, with the
  // alignment of a block the resource library hands over.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const Block block(copy.get(), size);
  const bool accepted = Brisko::Internal::IsAcceptableCatalogue(block);
  Require(accepted == ShouldAccept(block));
  if (!accepted) return 0;

  const std::byte* before = Common::CurrentCatalogue();
  Common::PublishCurrentCatalogue(reinterpret_cast<const std::byte*>(copy.get()));
  LookUpEverything(block);
  Common::PublishCurrentCatalogue(before);
  return 0;
}
