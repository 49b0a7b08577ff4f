// The section finder over small hand-built ELF images.
#include "platform/dorvik/elf_section.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace Dorvik::Internal {
namespace {

// An image with a null section, the name table and a ".zip" section of 4 bytes.
struct Image {
  // ".shstrtab" starts at byte 1 and ".zip" at byte 11; the section headers below use these
  // offsets as sh_name.
  static constexpr char kNames[] = "\0.shstrtab\0.zip";  // 16 bytes with the final zero
  static constexpr uint64_t kNamesAt = sizeof(Elf64_Ehdr);
  static constexpr uint64_t kZipAt = kNamesAt + sizeof kNames;
  // The file header takes 64 bytes and the names 16, so the section data is at 80 and the header
  // table at 88.
  static constexpr uint64_t kHeadersAt = kZipAt + 8;

  Elf64_Ehdr elf{};
  Elf64_Shdr sections[3]{};

  Image() {
    std::memcpy(elf.e_ident, ELFMAG, SELFMAG);
    elf.e_ident[EI_CLASS] = ELFCLASS64;
    elf.e_ident[EI_DATA] = ELFDATA2LSB;
    elf.e_shoff = kHeadersAt;
    elf.e_shentsize = sizeof(Elf64_Shdr);
    elf.e_shnum = 3;
    elf.e_shstrndx = 1;
    sections[1] = Elf64_Shdr{1, SHT_STRTAB, 0, 0, kNamesAt, sizeof kNames, 0, 0, 1, 0};
    sections[2] = Elf64_Shdr{11, SHT_PROGBITS, 0, 0, kZipAt, 4, 0, 0, 1, 0};
  }

  std::string Bytes() const {
    // 88 bytes plus three headers of 64 make 280; whatever is not copied in below stays zero.
    std::string b(kHeadersAt + sizeof sections, '\0');
    std::memcpy(b.data(), &elf, sizeof elf);
    std::memcpy(b.data() + kNamesAt, kNames, sizeof kNames);
    std::memcpy(b.data() + kZipAt, "PK\5\6", 4);
    std::memcpy(b.data() + kHeadersAt, sections, sizeof sections);
    return b;
  }
};

std::optional<FileExtent> Find(const std::string& bytes) {
  ReadAt read = [&](uint64_t offset, void* out, size_t length) {
    // Refuses a read beyond the image, as a real file would, without adding offset and length,
    // which could wrap.
    if (offset > bytes.size() || length > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, length);
    return true;
  };
  return FindElfSection(read, bytes.size(), ".zip");
}

TEST(FindElfSection, FollowsTheSectionHeaders) {
  struct Case {
    const char* what;
    // Damages or rearranges an image that is valid at first, so each case differs from a findable
    // one in a single respect.
    std::function<void(Image&)> change;
    bool found;
  };
  const Case cases[] = {
      {"plain", [](Image&) {}, true},
      {"count in the first header", [](Image& i) {
         // A count of 0 sends the finder to sh_size of the first header, where the true 3 stands.
         i.elf.e_shnum = 0;
         i.sections[0].sh_size = 3;
       }, true},
      {"name table index in the first header", [](Image& i) {
         // SHN_XINDEX likewise sends it to sh_link of the first header for the index 1.
         i.elf.e_shstrndx = SHN_XINDEX;
         i.sections[0].sh_link = 1;
       }, true},
      {"section without file space", [](Image& i) { i.sections[2].sh_type = SHT_NOBITS; }, false},
      {"section reaching past the end", [](Image& i) { i.sections[2].sh_size = 1 << 20; }, false},
      {"section offset wrapping", [](Image& i) { i.sections[2].sh_offset = ~uint64_t{0} - 1; }, false},
      {"name outside the name table", [](Image& i) { i.sections[2].sh_name = 400; }, false},
      {"name table without a final zero", [](Image& i) { i.sections[1].sh_size = 15; }, false},
      {"name table past the end", [](Image& i) { i.sections[1].sh_offset = 1 << 20; }, false},
      {"absurd section count", [](Image& i) {
         i.elf.e_shnum = 0;
         // 2^63 - 1 headers would overflow when multiplied by 64, so the limit on the count has to
         // reject them first.
         i.sections[0].sh_size = ~uint64_t{0} / 2;
       }, false},
      {"big-endian", [](Image& i) { i.elf.e_ident[EI_DATA] = ELFDATA2MSB; }, false},
      {"no section headers", [](Image& i) { i.elf.e_shoff = 0; }, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one change does not carry over into the next.
    Image image;
    c.change(image);
    auto found = Find(image.Bytes());
    ASSERT_EQ(found.has_value(), c.found) << c.what;
    if (found) {
      // Even with the count or index moved, the extent must still be offset 80 and size 4.
      EXPECT_EQ(found->offset, Image::kZipAt) << c.what;
      EXPECT_EQ(found->size, 4u) << c.what;
    }
  }
}

}  // namespace
}  // namespace Dorvik::Internal
