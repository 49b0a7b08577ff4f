// The resource archive as attached to a program: where it sits in the file, and that
// every language's catalogue and document is complete and accepted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dorvik/dorvik.h"
#include "resources/builtin_catalogue.h"
#include "resources/catalogue_format.h"
#include "resources/message_catalogue.h"
#include "resources/message_ids.h"
#include "resources/resource_module.h"

namespace Brisko {
namespace {

// Inspects the archive attached to this test program from two sides. One test runs objdump on the
// program file and reads the flags of the archive's section; the others load files through the
// resource module after selecting a language. Locales() supplies the list that drives the
// per-language test, where each catalogue is loaded directly and compared with what LookupMessage
// returns, with the built-in English texts and with the resource document. The order matters: the
// language must be set before a load, because it decides which file is delivered.
struct Bytes {
  std::unique_ptr<unsigned char[]> data;
  uint32_t size = 0;
};

Bytes Load(const char* name) {
  Bytes b;
  b.data.reset(Dorvik::LoadFile(GetResourceModule(), name, nullptr, &b.size));
  return b;
}

std::vector<std::string> Locales() {
  Dorvik::SetLanguage("en");
  Bytes b = Load("locales");
  std::string line(reinterpret_cast<char*>(b.data.get()), b.size);
  EXPECT_EQ(line, "en,cs,de,es,fr,ko,it,nl,ja,pl,pt,ru,tr,zh,zh_TW\n");
  std::vector<std::string> languages;
  // Cut at the newline before splitting, or the last name would come out as "zh_TW" with a line
  // break attached.
  std::istringstream in(line.substr(0, line.find('\n')));
  for (std::string lang; std::getline(in, lang, ',');) languages.push_back(lang);
  return languages;
}

std::u16string Builtin(uint32_t id) { return Internal::EntryText(Internal::kBuiltinCatalogue, id); }

TEST(ResourceArchive, SitsInASectionThatIsNotLoaded) {
  // Named by its real path: in the command's shell "/proc/self/exe" is another program.
  std::string command = "objdump -h '" + std::filesystem::read_symlink("/proc/self/exe").string() + "'";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  // objdump -h prints two lines for a section, the first with its name and sizes and the second
  // with its flags, so the flags are taken from the line after the match.
  size_t at = out.find(" .zip ");
  ASSERT_NE(at, std::string::npos) << out;
  size_t flagsStart = out.find('\n', at) + 1;
  std::string flags = out.substr(flagsStart, out.find('\n', flagsStart) - flagsStart);
  EXPECT_NE(flags.find("CONTENTS"), std::string::npos) << flags;
  // Without ALLOC the section takes up no memory in the running process; the archive is read from
  // the file instead.
  EXPECT_EQ(flags.find("ALLOC"), std::string::npos) << flags;
  EXPECT_EQ(flags.find("LOAD"), std::string::npos) << flags;
}

TEST(ResourceArchive, EnglishUsesTheBuiltInCatalogue) {
  Dorvik::SetLanguage("en");
  Bytes b = Load("brisko.msg");
  ASSERT_NE(b.data, nullptr);
  // English arrives as an empty block, not as a null one. Size 0 is below the table length, so the
  // handler refuses it and publishes the built-in catalogue.
  EXPECT_EQ(b.size, 0u);
  EXPECT_EQ(LookupMessage(Msg::kNotEnoughMemory), Builtin(Msg::kNotEnoughMemory));
}

TEST(ResourceArchive, EveryLanguageIsCompleteAndAccepted) {
  for (const std::string& lang : Locales()) {
    // The English block is empty, so there are no entries in it to follow.
    if (lang == "en") continue;
    SCOPED_TRACE(lang);
    Dorvik::SetLanguage(lang.c_str());
    // Checked first, since a language that was not taken up would leave the rest testing some
    // other catalogue.
    ASSERT_EQ(Dorvik::CurrentLanguage(), lang);
    Bytes b = Load("brisko.msg");
    ASSERT_NE(b.data, nullptr);
    // Must stop the test on failure: EntryText follows distances without bounds checks, so it may
    // be used only on an accepted block.
    ASSERT_TRUE(Internal::IsAcceptableCatalogue({b.data.get(), b.size}));
    for (uint32_t id : Msg::kReadEntries) {
      std::u16string text = Internal::EntryText(b.data.get(), id);
      EXPECT_FALSE(text.empty()) << id;
      EXPECT_EQ(std::u16string(LookupMessage(id)), text) << id;  // the handler installed it
    }
    // The brand word and the link are the same in every language, whereas an ordinary message must
    // differ from English, which exposes an untranslated catalogue.
    EXPECT_EQ(Internal::EntryText(b.data.get(), Msg::kBrandWord), Builtin(Msg::kBrandWord));
    EXPECT_EQ(Internal::EntryText(b.data.get(), Msg::kKnowledgeBaseLink),
              Builtin(Msg::kKnowledgeBaseLink));
    EXPECT_NE(Internal::EntryText(b.data.get(), Msg::kNotEnoughMemory), Builtin(Msg::kNotEnoughMemory));

    // Opened directly for each language, because the document behind GetResourceString is opened
    // once and would not follow the switch.
    Dorvik::XmlDocument* document = Dorvik::OpenXml(GetResourceModule(), "resource.xml");
    ASSERT_NE(document, nullptr);
    const char16_t* key = Dorvik::GetXmlString(document, "registry_settings");
    const char16_t* value = Dorvik::GetXmlString(document, "vud_registry_value");
    const char16_t* name = Dorvik::GetXmlString(document, "language_name");
    // Null pointers must be caught before the strings are built from them.
    ASSERT_TRUE(key != nullptr && value != nullptr && name != nullptr);
    EXPECT_EQ(std::u16string(key), u"Software\\Quenlor\\MirrovanHome\\Settings");
    EXPECT_EQ(std::u16string(value), u"CEP");
    // Acceptance does not look at the language name, so its agreement with the document is checked
    // here.
    EXPECT_EQ(std::u16string(name), Internal::EntryText(b.data.get(), Msg::kLanguageName));
    Dorvik::CloseXml(document);
  }
  Dorvik::SetLanguage("en");
}

}  // namespace
}  // namespace Brisko
