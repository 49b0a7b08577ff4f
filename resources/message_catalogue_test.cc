// Lookups through the catalogue of the current language, with the resource archive
// attached to this test program (the program file is then the library's own file).
#include "resources/message_catalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dorvik/dorvik.h"
#include "resources/catalogue_format.h"
#include "resources/message_ids.h"
#include "resources/resource_module.h"

namespace Brisko {
namespace {

// Switches the language through Dorvik and checks which catalogue the lookups then use. Some tests
// rely on the language-change handler to load and install the block, while others hand blocks
// straight to InstallCatalogue to see which ones are refused. Text() copies the string at once, so
// its result does not depend on catalogue memory; tests about the lifetime of a text keep the raw
// pointer instead. The fixture sets English before and after each test, because the current
// language and catalogue are shared by the whole process.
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
  // Kept as a raw pointer on purpose: reading it again after the switch to English shows that the
  // German block has not been freed.
  const char16_t* german = LookupMessage(Msg::kNotSupported);
  EXPECT_EQ(std::u16string(german), u"Der Vorgang wird nicht unterstützt.");
  EXPECT_EQ(Text(Msg::kBrandWord), u"Quenlor");
  Dorvik::SetLanguage("en");
  EXPECT_EQ(Text(Msg::kNotSupported), u"The operation is not supported.");
  EXPECT_EQ(std::u16string(german), u"Der Vorgang wird nicht unterstützt.");
}

struct Block {
  std::unique_ptr<unsigned char[]> bytes;
  uint32_t size = 0;
};

// The catalogue the archive delivers for German.
Block GermanBlock() {
  // The language decides which brisko.msg LoadFile delivers, so German is selected just for the
  // load. Going back to English also makes the built-in catalogue current again, while the caller
  // owns the returned block.
  Dorvik::SetLanguage("de");
  Block b;
  b.bytes.reset(Dorvik::LoadFile(GetResourceModule(), "brisko.msg", nullptr, &b.size));
  Dorvik::SetLanguage("en");
  return b;
}

void Put(Block& b, uint32_t at, uint32_t value) { std::memcpy(b.bytes.get() + at, &value, 4); }

TEST_F(MessageCatalogueTest, DamagedCataloguesGiveWayToTheBuiltInOne) {
  struct Case {
    const char* what;
    void (*damage)(Block&);
  };
  const Case cases[] = {
      {"stamp 317", [](Block& b) { Put(b, 4, 317); }},
      {"size field one larger", [](Block& b) { Put(b, 0, b.size + 1); }},
      {"entry pointing outside", [](Block& b) { Put(b, Msg::kNotSupported, b.size); }},
      {"smaller than the entry table", [](Block& b) {
         // Only the recorded size shrinks, to 1256 - 8 = 1248; the allocation stays as it was. The
         // size field is set to match, so the table-length check is what refuses the block.
         b.size = Msg::kCatalogueTableEnd - 8;
         Put(b, 0, b.size);
       }},
  };
  for (const Case& c : cases) {
    Block good = GermanBlock();
    ASSERT_NE(good.bytes, nullptr);
    // A good German block goes in first, so that the English text seen later proves the fallback
    // took place and not merely that English had stayed current.
    Internal::InstallCatalogue(std::move(good.bytes), good.size);
    ASSERT_EQ(Text(Msg::kNotSupported), u"Der Vorgang wird nicht unterstützt.") << c.what;
    Block bad = GermanBlock();
    c.damage(bad);
    Internal::InstallCatalogue(std::move(bad.bytes), bad.size);
    EXPECT_EQ(Text(Msg::kNotSupported), u"The operation is not supported.") << c.what;
  }
  // No block at all takes the same way back to the built-in catalogue as a refused one.
  Internal::InstallCatalogue(nullptr, 0);
  EXPECT_EQ(Text(Msg::kNotSupported), u"The operation is not supported.");
}

TEST_F(MessageCatalogueTest, LookupsLeaveErrnoAlone) {
  // Nonzero values reveal a lookup that clears or replaces errno, and 0 reveals one that sets it.
  for (int value : {ENOENT, EACCES, 0}) {
    errno = value;
    LookupMessage(Msg::kFileNotFound);
    EXPECT_EQ(errno, value);
  }
}

TEST_F(MessageCatalogueTest, LookupsDuringLanguageChangesSeeOneWholeCatalogue) {
  const std::u16string english = u"The operation is not supported.";
  const std::u16string german = u"Der Vorgang wird nicht unterstützt.";
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::u16string text = LookupMessage(Msg::kNotSupported);
        // Each copy must equal one whole text; a mixture of both languages or stray characters
        // counts as torn.
        if (text != english && text != german) ++torn;
      }
    });
  }
  // Even passes select German and odd ones English, so the last pass, i = 19, leaves English
  // current.
  for (int i = 0; i < 20; ++i) Dorvik::SetLanguage(i % 2 == 0 ? "de" : "en");
  stop = true;
  // Joined before torn is read, so that the count is final, and before the strings captured by
  // reference go out of scope.
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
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
