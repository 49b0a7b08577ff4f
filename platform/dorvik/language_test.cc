// Choice of the user-interface language and notification of its changes.
#include "platform/dorvik/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/dorvik/dorvik.h"

namespace Dorvik {
namespace {

// Checks which language locale texts and environment variables lead to, and when subscribers hear
// of a change. The first test is a plain table over LanguageFromLocale; the fixture puts the real
// environment variables back after its test, because the cases overwrite them. The last test
// records the language that a handler sees at each call. The chosen language is shared by the
// whole process, so tests that depend on it set it first.
TEST(LanguageFromLocale, NamesAnOfferedLanguageOrEnglish) {
  struct Case {
    const char* locale;
    const char* language;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "de"}, {"fr", "fr"},          {"pt_BR.utf8", "pt"},   {"ru_RU@euro", "ru"},
      {"zh_CN.GB18030", "zh"}, {"zh_TW.UTF-8", "zh_TW"}, {"zh_HK", "zh_TW"}, {"zh", "zh"},
      {"JA_JP", "ja"},        {"C", "en"},           {"POSIX", "en"},       {"C.UTF-8", "en"},
      {"", "en"},             {"sv_SE.UTF-8", "en"}, {"en_GB", "en"},       {"_DE", "en"},
  };
  for (const Case& c : cases) EXPECT_EQ(Internal::LanguageFromLocale(c.locale), c.language) << c.locale;
}

class LanguageFromEnvironmentTest : public ::testing::Test {
 protected:
  // saved_ runs parallel to this array: saved_[i] is the earlier value of kNames[i], with nullopt
  // for a variable that was not set.
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  void SetUp() override {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }
  // A null value removes the variable, which differs from setting it to an empty text; the table
  // needs both.
  static void Set(const char* name, const char* value) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(LanguageFromEnvironmentTest, FirstSetVariableDecides) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, nullptr, "es_ES.UTF-8", "es"},
      {nullptr, nullptr, "it_IT", "es_ES.UTF-8", "it"},
      {nullptr, "nl_NL", "it_IT", "es_ES.UTF-8", "nl"},
      {"pl:cs", "nl_NL", "it_IT", "es_ES.UTF-8", "pl"},
      {"", "", "", "ko_KR.UTF-8", "ko"},           // empty values count as unset
      {":tr", nullptr, nullptr, "ko_KR.UTF-8", "tr"},  // empty list elements are skipped
      {"sv:de_AT", nullptr, nullptr, "ko_KR.UTF-8", "de"},  // the first offered one wins
      {"sv", nullptr, nullptr, "ko_KR.UTF-8", "en"},  // a list naming none: untranslated
      {nullptr, "C", nullptr, "de_DE.UTF-8", "en"},
      {"zh_TW:zh", nullptr, nullptr, nullptr, "zh_TW"},
  };
  // All four variables are written for each case, so nothing is left over from the case before.
  for (const Case& c : cases) {
    Set("LANGUAGE", c.language);
    Set("LC_ALL", c.lcAll);
    Set("LC_MESSAGES", c.lcMessages);
    Set("LANG", c.lang);
    EXPECT_EQ(Internal::LanguageFromEnvironment(), c.expected)
        << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
        << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
  // With only LANG left, a null locale makes SetLanguage read the environment again and
  // "tr_TR.UTF-8" gives "tr".
  Set("LANGUAGE", nullptr);
  Set("LC_ALL", nullptr);
  Set("LC_MESSAGES", nullptr);
  Set("LANG", "tr_TR.UTF-8");
  SetLanguage(nullptr);
  EXPECT_EQ(CurrentLanguage(), "tr");
}

std::vector<std::string> g_seen;
// Handlers get no argument, so this one asks for the language itself. That works because
// SetLanguage releases the language mutex before it runs handlers.
void RecordLanguage() { g_seen.push_back(CurrentLanguage()); }

// Subscribing calls the handler at once, which records "de". "fr_FR.UTF-8" then gives "fr" and the
// unknown "xx" gives "en", while "ja" comes after the unsubscription and leaves no trace.
TEST(LanguageEvents, HandlerRunsOnSubscriptionAndEachChangeUntilUnsubscribed) {
  SetLanguage("de");
  g_seen.clear();
  SubscribeLanguageEvents(&RecordLanguage);
  SetLanguage("fr_FR.UTF-8");
  SetLanguage("xx");
  UnsubscribeLanguageEvents(&RecordLanguage);
  SetLanguage("ja");
  EXPECT_EQ(g_seen, (std::vector<std::string>{"de", "fr", "en"}));
}

}  // namespace
}  // namespace Dorvik
