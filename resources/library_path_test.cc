// The library's own file path: normalisation, its 16-bit form, and its use as module.
#include "resources/library_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "platform/dorvik/dorvik.h"
#include "tests/support/temp_dir.h"

namespace Brisko::Internal {
namespace {

// Checks the path handling in three stages: the pure text functions on fixed inputs, then the path
// recorded for this very program, then a module opened through a converted path. The last stage
// ties the 16-bit form to its purpose, since a path that converts as expected is of use only if
// the resource library can open the file with it.
TEST(AbsoluteNormalisedPath, JoinsAndNormalises) {
  struct Case {
    const char* path;
    const char* cwd;
    const char* expected;
  };
  const Case cases[] = {
      {"/usr/lib/libbrisko.so", "/ignored", "/usr/lib/libbrisko.so"},
      {"//usr///lib//libbrisko.so", "", "/usr/lib/libbrisko.so"},
      {"/usr/./lib/./libbrisko.so", "", "/usr/lib/libbrisko.so"},
      {"/usr/share/../lib/libbrisko.so", "", "/usr/lib/libbrisko.so"},
      {"/../../lib/libbrisko.so", "", "/lib/libbrisko.so"},
      {"/usr/lib/..", "", "/usr"},
      {"/..", "", "/"},
      {"/", "", "/"},
      {"lib/libbrisko.so", "/opt/q", "/opt/q/lib/libbrisko.so"},
      {"./lib/libbrisko.so", "/opt/q/", "/opt/q/lib/libbrisko.so"},
      {"../../../x/libbrisko.so", "/opt/q", "/x/libbrisko.so"},
      {"lib/libbrisko.so", "", ""},  // no working directory
      {"/opt/caf\xE9/lib.so", "", "/opt/caf\xE9/lib.so"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AbsoluteNormalisedPath(c.path, c.cwd), c.expected) << c.path << " in " << c.cwd;
}

TEST(ToModulePath16, CarriesHighBytesAsPrivateUnits) {
  EXPECT_EQ(ToModulePath16("/opt/caf\xE9/l\x80\xFF.so"), u"/opt/caf\xF8E9/l\xF880\xF8FF.so");
  EXPECT_EQ(ToModulePath16("/\xC3\xA9"), u"/\xF8C3\xF8A9");  // no UTF-8 decoding
}

TEST(LibraryPath, IsThisProgramWhenLinkedIntoIt) {
  const std::string& path = LibraryPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  // Files are compared by identity, since one file can be reached by differently spelled paths. An
  // inode number is unique only within its device, so both fields are needed.
  struct stat mine, program;
  ASSERT_EQ(stat(path.c_str(), &mine), 0);
  ASSERT_EQ(stat("/proc/self/exe", &program), 0);
  EXPECT_EQ(mine.st_ino, program.st_ino);
  EXPECT_EQ(mine.st_dev, program.st_dev);
}

TEST(LibraryPath, ByteWiseUnitsOpenTheModuleAtANonAsciiPath) {
  const ::Testing::TempDir dir("library_path_test");
  // A lone 0xE9 before the end of the name is not valid UTF-8, so a conversion that decoded the
  // path could not carry it; here it travels as 0xF8E9.
  const std::string copy = dir / "caf\xE9";
  // The copy brings along the archive attached to this program, which gives the module something
  // to load.
  std::filesystem::copy_file("/proc/self/exe", copy);
  Dorvik::Module* module = Dorvik::OpenModule(ToModulePath16(copy).c_str());
  EXPECT_NE(module, nullptr);
  uint32_t size = 0;
  // Loading a file shows that the archive at this path can be read, beyond the module merely
  // having opened. The returned array belongs to the caller.
  std::unique_ptr<unsigned char[]> locales(Dorvik::LoadFile(module, "locales", nullptr, &size));
  EXPECT_NE(locales, nullptr);
  Dorvik::CloseModule(module);
}

}  // namespace
}  // namespace Brisko::Internal
