// Case-insensitive registry names, their index keys and hashes, in the default locale and in
// one that upper-cases i to a dotted capital.
#include "core/common/registry/linux/registry_names.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace Common::Registry {
namespace {

struct Case {
  std::u16string a;
  std::u16string b;
  bool equal;
};

void ExpectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(RegistryNamesEqual(c.a, c.b), c.equal) << c.a.size() << "/" << c.b.size();
    EXPECT_EQ(RegistryNamesEqual(c.b, c.a), c.equal);
    // The index key must part and join names exactly as the comparison does.
    EXPECT_EQ(RegistryNameKey(c.a) == RegistryNameKey(c.b), c.equal) << c.a.size() << "/" << c.b.size();
    // Equal names hash alike (unequal ones may collide, but none of these do).
    EXPECT_EQ(RegistryNameHash(c.a) == RegistryNameHash(c.b), c.equal) << c.a.size() << "/" << c.b.size();
  }
}

TEST(RegistryNamesTest, CompareIgnoringCase) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  ExpectAll({
      {u"", u"", true},
      {u"Settings", u"SETTINGS", true},
      {u"mirrovan-Home_2", u"MIRROVAN-home_2", true},
      {u"a", u"b", false},
      {u"ab", u"abc", false},
      {u"[", u"{", false},  // one ASCII step of 32 apart, but not letters
      {u"Stra\u00dfe", u"STRASSE", true},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", true},
      {u"\u00e9", u"e", false},
      {u"i", u"I", true},
  });
}

TEST(RegistryNamesTest, TurkishLocaleKeepsDottedAndDotlessIApart) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale saved = icu::Locale::getDefault();
  icu::Locale::setDefault(icu::Locale("tr_TR"), status);
  ExpectAll({
      {u"i", u"I", false},
      {u"Kit", u"KIT", false},
      {u"kit", u"KiT", true},
      {u"ABC", u"abc", true},
      {u"\u0131", u"I", true},
      {u"i", u"\u0130", true},
  });
  icu::Locale::setDefault(saved, status);
}

}  // namespace
}  // namespace Common::Registry
