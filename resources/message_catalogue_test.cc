// Lookups through the catalogue of the current language, with the resource archive
// attached to this test program (the program file is then the library's own file).
#include "resources/message_catalogue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/dorvik/dorvik.h"
#include "resources/message_ids.h"

namespace Brisko {
namespace {

std::u16string Text(uint32_t id) { return LookupMessage(id); }

class MessageCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override { Dorvik::SetLanguage("en"); }
  void TearDown() override { Dorvik::SetLanguage("en"); }
};

TEST_F(MessageCatalogueTest, EnglishComesFromTheBuiltInCatalogue) {
  EXPECT_EQ(Text(Msg::kNotEnoughMemory), u"Not enough memory to complete the operation.");
  EXPECT_EQ(Text(Msg::kBrandWord), u"Quenlor");
  EXPECT_EQ(Text(Msg::kLanguageName), u"English");
  std::u16string link = Text(Msg::kKnowledgeBaseLink);
  EXPECT_EQ(link.rfind(u"https://", 0), 0u);
  EXPECT_TRUE(link.ends_with(u"/errorcode/"));
}

TEST_F(MessageCatalogueTest, LanguageSwitchKeepsOlderTextsValid) {
  Dorvik::SetLanguage("de");
  const char16_t* german = LookupMessage(Msg::kNotSupported);
  EXPECT_EQ(std::u16string(german), u"Der Vorgang wird nicht unterstützt.");
  EXPECT_EQ(Text(Msg::kBrandWord), u"Quenlor");
  Dorvik::SetLanguage("en");
  EXPECT_EQ(Text(Msg::kNotSupported), u"The operation is not supported.");
  EXPECT_EQ(std::u16string(german), u"Der Vorgang wird nicht unterstützt.");
}

TEST_F(MessageCatalogueTest, LookupsLeaveErrnoAlone) {
  for (int value : {ENOENT, EACCES, 0}) {
    errno = value;
    LookupMessage(Msg::kFileNotFound);
    EXPECT_EQ(errno, value);
  }
}

TEST_F(MessageCatalogueTest, ResourceDocumentNamesTheConsentSetting) {
  const char16_t* key = GetResourceString("registry_settings");
  const char16_t* value = GetResourceString("vud_registry_value");
  ASSERT_NE(key, nullptr);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::u16string(key), u"Software\\Quenlor\\MirrovanHome\\Settings");
  EXPECT_EQ(std::u16string(value), u"CEP");
  EXPECT_EQ(GetResourceString("no_such_setting"), nullptr);
}

}  // namespace
}  // namespace Brisko
