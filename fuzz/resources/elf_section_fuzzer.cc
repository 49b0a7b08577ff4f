// The ELF section finder over arbitrary file contents; a found extent must lie inside.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/dorvik/elf_section.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Dorvik::Internal::ReadAt read = [&](uint64_t offset, void* out, size_t length) {
    if (offset > size || length > size - offset) return false;
    std::memcpy(out, data + offset, length);
    return true;
  };
  auto found = Dorvik::Internal::FindElfSection(read, size, ".zip");
  if (found && (found->offset > size || found->size > size - found->offset)) std::abort();
  return 0;
}
