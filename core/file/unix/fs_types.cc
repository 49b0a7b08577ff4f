// The table of file-system magic numbers and their names.
#include "core/file/unix/fs_types.h"

#include <algorithm>
#include <iterator>

namespace Common {
namespace {

// Turns a magic number into a short name by binary search over a constant table whose order is
// checked at compile time, so a misplaced row stops the build instead of making lookups miss.
struct FileSystemType {
  uint32_t magic;
  // Points to a string literal, so the pointer handed to callers stays valid for the whole run and
  // must not be freed.
  const char* name;
};

// Sorted by magic number for the binary search.
constexpr FileSystemType kTypes[] = {
    {0x0000002F, "qnx4fs"},   {0x00001373, "devfs"},    {0x0000137D, "ext2"},
    {0x0000137F, "minix"},    {0x0000138F, "minix"},    {0x00002468, "minix"},
    {0x00002478, "minix"},    {0x00004244, "hfs"},      {0x00004D44, "vfat"},
    {0x0000517B, "smbfs"},    {0x0000564C, "ncpfs"},    {0x00006969, "nfs"},
    {0x00007275, "romfs"},    {0x000072B6, "jffs2"},    {0x00009660, "isofs"},
    {0x00009FA0, "procfs"},   {0x00009FA1, "openprom"}, {0x00009FA2, "usbfs"},
    {0x0000ADF5, "adfs"},     {0x0000ADFF, "affs"},     {0x0000EF51, "ext2"},
    {0x0000EF53, "ext2"},     {0x00011954, "ufs"},      {0x00414A53, "efs"},
    {0x01021994, "tmpfs"},    {0x012FD16D, "xiafs"},    {0x012FF7B4, "xenix"},
    {0x012FF7B5, "sysvfs"},   {0x012FF7B6, "sysvfs"},   {0x012FF7B7, "coh"},
    {0x15013346, "udf"},      {0x1BADFACE, "bfs"},      {0x28CD3D45, "cramfs"},
    {0x3153464A, "jfs"},      {0x42465331, "befs"},     {0x52654973, "reiserfs"},
    {0x5346544E, "ntfs"},     {0x58465342, "xfs"},      {0x73757245, "coda"},
    {0x9123683E, "btrfs"},    {0x958458F6, "hugetlbfs"}, {0xA501FCF5, "vxfs"},
    {0xF995E849, "hpfs"},     {0xFF534D42, "cifs"},
};

// Equal neighbours pass this check: a repeated magic number would compile, and the lookup would
// return only its first row.
static_assert(std::is_sorted(std::begin(kTypes), std::end(kTypes),
                             [](const FileSystemType& a, const FileSystemType& b) {
                               return a.magic < b.magic;
                             }));

}  // namespace

const char* GetFileSystemName(uint32_t magic) {
  // Finds the first row not below magic, which need not be a match: 0x0000EF52 lands on the
  // 0x0000EF53 row.
  const auto* it = std::lower_bound(
      std::begin(kTypes), std::end(kTypes), magic,
      [](const FileSystemType& entry, uint32_t m) { return entry.magic < m; });
  // The end test must come first, since 0xFFFFFFFF lies past the last row and leaves nothing to
  // dereference.
  return it != std::end(kTypes) && it->magic == magic ? it->name : "";
}

}  // namespace Common
