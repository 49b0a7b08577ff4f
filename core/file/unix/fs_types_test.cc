// File-system type names: the table, and the names of real volumes as the system's own
// stat tool reports their magic numbers.
#include "core/file/unix/fs_types.h"

#include <gtest/gtest.h>
#include <sys/statfs.h>

#include <cstdio>
#include <string>

namespace Common {
namespace {

TEST(FileSystemName, LooksUpTheTable) {
  struct Case {
    uint32_t magic;
    const char* name;
  };
  const Case cases[] = {
      {0x0000002F, "qnx4fs"}, {0x0000EF53, "ext2"},      {0x01021994, "tmpfs"},
      {0x00009FA0, "procfs"}, {0x958458F6, "hugetlbfs"}, {0xFF534D42, "cifs"},
      {0x0000138F, "minix"},  {0x9123683E, "btrfs"},     {0x58465342, "xfs"},
      {0, ""},                {0x62656572, ""},          {0xFFFFFFFF, ""},
      {0x0000EF52, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetFileSystemName(c.magic), c.name) << std::hex << c.magic;
}

// The magic number as `stat -f -c %t` prints it (hex without leading zeros).
std::string StatToolMagic(const char* path) {
  std::string command = std::string("stat -f -c %t '") + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char buf[64] = {};
  std::string out = fgets(buf, sizeof buf, pipe) != nullptr ? buf : "";
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(FileSystemName, NamesRealVolumesLikeTheStatTool) {
  struct Case {
    const char* path;
    const char* name;  // null: whatever the table says for the reported magic
  };
  const Case cases[] = {{"/", nullptr}, {"/proc", "procfs"}, {"/dev/shm", "tmpfs"}};
  for (const Case& c : cases) {
    const std::string reported = StatToolMagic(c.path);
    if (reported.empty()) GTEST_SKIP() << "stat -f is not available for " << c.path;
    struct statfs volume {};
    ASSERT_EQ(statfs(c.path, &volume), 0) << c.path;
    const uint32_t magic = static_cast<uint32_t>(volume.f_type);
    char hex[16];
    snprintf(hex, sizeof hex, "%x", magic);
    EXPECT_EQ(reported, hex) << c.path;
    const uint32_t fromTool = static_cast<uint32_t>(std::stoul(reported, nullptr, 16));
    EXPECT_STREQ(GetFileSystemName(magic), GetFileSystemName(fromTool)) << c.path;
    if (c.name != nullptr) {
      EXPECT_STREQ(GetFileSystemName(magic), c.name) << c.path;
    }
  }
}

}  // namespace
}  // namespace Common
