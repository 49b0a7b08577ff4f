// The first lookups of a process, which subscribe to language events and open the
// resource module through the recorded library path.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/dorvik/dorvik.h"
#include "resources/library_path.h"
#include "resources/message_catalogue.h"
#include "resources/message_ids.h"
#include "resources/resource_module.h"
#include "tests/support/temp_dir.h"

namespace Brisko {
namespace {

// Runs first: with no file at the library path the module fails to open (and the
// system calls on the way set errno), so English is used and errno must survive.
TEST(FirstLookup, KeepsErrnoWhenTheModuleCannotBeOpened) {
  Internal::SetLibraryPathForTesting("/nonexistent/first_lookup_test");
  Dorvik::SetLanguage("de");
  errno = EILSEQ;
  const char16_t* text = LookupMessage(Msg::kEndOfFile);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(std::u16string(text), u"The end of the file has been reached.");
  EXPECT_EQ(GetResourceModule(), nullptr);
}

TEST(FirstLookup, ModuleOpensAtAPathWithAByteAboveAscii) {
  const ::Testing::TempDir dir("first_lookup_test");
  const std::string copy = dir / "caf\xE9";
  std::filesystem::copy_file("/proc/self/exe", copy);
  Internal::SetLibraryPathForTesting(copy);

  Dorvik::SetLanguage("fr");
  errno = ERANGE;
  EXPECT_EQ(std::u16string(LookupMessage(Msg::kEndOfFile)), u"La fin du fichier a été atteinte.");
  EXPECT_EQ(errno, ERANGE);
  Dorvik::SetLanguage("en");
}

}  // namespace
}  // namespace Brisko
