// Catalogue acceptance over arbitrary bytes; an accepted block must keep every lookup
// of an entry the library reads, up to its terminator, inside the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "resources/catalogue_format.h"
#include "resources/message_ids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so that any read past the end is caught, with the
  // alignment of a block the resource library hands over.
  std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
  if (size > 0) std::memcpy(block.get(), data, size);
  if (!Brisko::Internal::IsAcceptableCatalogue({block.get(), size})) return 0;
  for (uint32_t id : Brisko::Msg::kReadEntries) {
    const char16_t* text = Brisko::Internal::EntryText(block.get(), id);
    volatile size_t length = std::char_traits<char16_t>::length(text);
    (void)length;
  }
  return 0;
}
