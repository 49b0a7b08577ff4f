// The system facts: kernel release, LANG as it was at load, and the load identifier.
#include "link/system_facts.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "link/random_identifier.h"
#include "link/system_facts_collect.h"

namespace Brisko {
namespace {

// Sets or unsets LANG for one scope and puts the old value back.
class ScopedLang {
 public:
  // Null means LANG is to be unset. The old value is copied into a string first, because setenv or
  // unsetenv may invalidate the pointer getenv returned.
  explicit ScopedLang(const char* value) {
    if (const char* old = std::getenv("LANG")) old_ = old;
    if (value) {
      setenv("LANG", value, 1);
    } else {
      unsetenv("LANG");
    }
  }
  ~ScopedLang() {
    // An empty optional means LANG was unset before, which differs from set but empty, so it is
    // removed again instead of being set to "".
    if (old_) {
      setenv("LANG", old_->c_str(), 1);
    } else {
      unsetenv("LANG");
    }
  }

 private:
  std::optional<std::string> old_;
};

// Expects 32 upper-case hex digits in groups of 8-4-4-4-12, joined by 4 hyphens. The ASSERT on the
// size guards the fixed indexes below; it leaves only this helper, so the calling test runs on.
void ExpectIdentifierShape(const std::string& id) {
  ASSERT_EQ(id.size(), 36u) << id;
  for (size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(id[i], '-') << id;
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'A' && id[i] <= 'F')) << id;
    }
  }
  // Index 14 opens the third group and holds the version; index 19 opens the fourth, where the
  // variant's top bits 10 allow just 8, 9, A or B.
  EXPECT_EQ(id[14], '4') << id;
  EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
}

TEST(RandomIdentifier, ShowsFirstGroupsLittleEndianWithVersionAndVariant) {
  const uint8_t counting[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Bytes 0-3, 4-5 and 6-7 appear reversed, the rest in order. Bytes 6-7 would read 0706, but the
  // version makes it 4706; byte 8 turns from 08 to 88 through the variant bits.
  EXPECT_EQ(FormatRandomIdentifier(counting), "03020100-0504-4706-8809-0A0B0C0D0E0F");
  uint8_t ones[16];
  std::fill(std::begin(ones), std::end(ones), 0xFF);
  EXPECT_EQ(FormatRandomIdentifier(ones), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
  const uint8_t zeros[16] = {};
  EXPECT_EQ(FormatRandomIdentifier(zeros), "00000000-0000-4000-8000-000000000000");
}

TEST(RandomIdentifier, NewOnesHaveTheShapeAndDiffer) {
  const std::string a = NewRandomIdentifier();
  const std::string b = NewRandomIdentifier();
  ExpectIdentifierShape(a);
  ExpectIdentifierShape(b);
  EXPECT_NE(a, b);
}

TEST(SystemFacts, HoldKernelReleaseAndAStableLoadIdentifier) {
  const ParamMap& facts = SystemFacts();
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  EXPECT_EQ(facts.at(kParamKernelRelease), names.release);
  ExpectIdentifierShape(facts.at(kParamLoadIdentifier));
  EXPECT_EQ(&SystemFacts(), &facts);
  EXPECT_EQ(SystemFacts().at(kParamLoadIdentifier), facts.at(kParamLoadIdentifier));
  // LANG may be missing, depending on the environment of the test run, so the loop rejects foreign
  // keys without requiring that one.
  for (const auto& [key, value] : facts) {
    EXPECT_TRUE(key == kParamKernelRelease || key == kParamLang || key == kParamLoadIdentifier) << key;
  }
}

TEST(SystemFacts, LangOnlyWhenSetAndNotEmpty) {
  const struct {
    const char* lang;
    std::optional<std::string> param;
  } cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"de_DE.UTF-8", "de_DE.UTF-8"},
      {"C", "C"},
  };
  for (const auto& c : cases) {
    ScopedLang lang(c.lang);
    // Collected afresh, since SystemFacts() keeps the values from load and would not see the LANG
    // set for this case.
    const ParamMap facts = Internal::CollectSystemFacts();
    const auto it = facts.find(kParamLang);
    if (c.param) {
      ASSERT_NE(it, facts.end());
      EXPECT_EQ(it->second, *c.param);
    } else {
      EXPECT_EQ(it, facts.end()) << (c.lang ? c.lang : "(unset)");
    }
  }
}

TEST(SystemFacts, LaterLangChangesAreNotSeen) {
  // A copy, not a reference: a reference would compare the map with itself and pass even if it had
  // changed.
  const ParamMap before = SystemFacts();
  ScopedLang lang("xx_CHANGED");
  EXPECT_EQ(SystemFacts(), before);
}

}  // namespace
}  // namespace Brisko
