// Section lookup over the section header table and its name table.
#include "platform/dorvik/elf_section.h"

#include <elf.h>

#include <cstring>
#include <vector>

namespace Dorvik::Internal {
namespace {

// Far above what real files carry; they keep a damaged header from making us read
// or allocate without limit.
constexpr uint64_t kMaxSections = 1 << 16;
constexpr uint64_t kMaxNameTable = 1 << 20;

bool FitsInFile(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // Subtracting avoids the overflow of offset + size: an offset of 2^64 - 2 with size 4 would add
  // up to 2 and seem to fit. An empty extent right at the end of the file is accepted.
  return offset <= fileSize && size <= fileSize - offset;
}

bool ReadHeader(const ReadAt& read, uint64_t fileSize, uint64_t offset, Elf64_Shdr& header) {
  return FitsInFile(offset, sizeof header, fileSize) && read(offset, &header, sizeof header);
}

}  // namespace

std::optional<FileExtent> FindElfSection(const ReadAt& read, uint64_t fileSize,
                                         std::string_view name) {
  Elf64_Ehdr elf;
  if (fileSize < sizeof elf || !read(0, &elf, sizeof elf)) return std::nullopt;
  // The raw bytes are copied straight into the structures, so the class, byte order and header
  // entry size have to match them exactly.
  if (std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 || elf.e_ident[EI_CLASS] != ELFCLASS64 ||
      elf.e_ident[EI_DATA] != ELFDATA2LSB || elf.e_shoff == 0 ||
      elf.e_shentsize != sizeof(Elf64_Shdr))
    return std::nullopt;

  // Counts that do not fit the header fields live in the first section header.
  uint64_t count = elf.e_shnum;
  uint64_t namesIndex = elf.e_shstrndx;
  if (count == 0 || namesIndex == SHN_XINDEX) {
    Elf64_Shdr first;
    if (!ReadHeader(read, fileSize, elf.e_shoff, first)) return std::nullopt;
    if (count == 0) count = first.sh_size;
    if (namesIndex == SHN_XINDEX) namesIndex = first.sh_link;
  }
  // The count is limited before it is multiplied: 65,536 headers of 64 bytes are at most 4 MiB, so
  // neither the product nor the allocation can run away.
  if (count == 0 || count > kMaxSections || namesIndex >= count ||
      !FitsInFile(elf.e_shoff, count * sizeof(Elf64_Shdr), fileSize))
    return std::nullopt;

  std::vector<Elf64_Shdr> headers(count);
  if (!read(elf.e_shoff, headers.data(), count * sizeof(Elf64_Shdr))) return std::nullopt;

  const Elf64_Shdr& namesHeader = headers[namesIndex];
  if (namesHeader.sh_type == SHT_NOBITS || namesHeader.sh_size == 0 ||
      namesHeader.sh_size > kMaxNameTable ||
      !FitsInFile(namesHeader.sh_offset, namesHeader.sh_size, fileSize))
    return std::nullopt;
  std::vector<char> names(namesHeader.sh_size);
  if (!read(namesHeader.sh_offset, names.data(), names.size())) return std::nullopt;

  for (const Elf64_Shdr& header : headers) {
    // A section with an unusable name is passed over, so it does not hide a good one further on.
    if (header.sh_name >= names.size()) continue;
    const char* start = names.data() + header.sh_name;
    size_t room = names.size() - header.sh_name;
    // The search stops at the end of the table, so a name lacking its final zero is never read
    // beyond the buffer.
    const void* end = std::memchr(start, '\0', room);
    if (end == nullptr) continue;
    std::string_view sectionName(start, static_cast<const char*>(end) - start);
    if (sectionName != name || header.sh_type == SHT_NOBITS) continue;
    // The first match decides: if its extent leaves the file, the lookup fails without trying
    // later sections.
    if (!FitsInFile(header.sh_offset, header.sh_size, fileSize)) return std::nullopt;
    return FileExtent{header.sh_offset, header.sh_size};
  }
  return std::nullopt;
}

}  // namespace Dorvik::Internal
