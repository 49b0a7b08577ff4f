// An error's facts: the code chain text and sites of a RawInfo, the full query form
// (parameter 11) and the compact form (parameters 16 and 15), and the common parameters.
#include <gtest/gtest.h>

#include <cstdio>

#include <brisko/brisko.h>

#include "core/common/error.h"
#include "core/common/error_chain.h"
#include "link/base64url.h"
#include "link/error_query.h"
#include "link/raw_info.h"
#include "link/system_facts.h"
#include "link/testing/plain_query.h"

namespace Brisko {
namespace {

// At(function, line) gives a location whose id is IdBase() plus the line, which the id checks
// below rely on.
constexpr Common::SourceFile kHere{"link/error_facts_test"};

// A file-layer error with a text and a POSIX cause for errnoValue.
Common::Error FileError(int errnoValue) {
  Common::Error e(0x40011, kHere.At("Open", 41), u"The file could not be opened.");
  // Adds a second record, code 0xFFF1, whose "code" parameter is the errno. For 13 the codes text
  // becomes 0x00040011+0x0000FFF1+0x0000000D: three numbers from two records.
  Common::AddPosixError(e, errnoValue);
  return e;
}

// A record of another module's kind with code 9 and an integer parameter "code".
Common::ErrorRecord* ForeignCodeRecord(uint32_t code, uint64_t value, Common::ErrorRecord* cause) {
  // Static because the records keep a pointer to their kind and use it after this function has
  // returned.
  static const Common::ErrorKind kKind{
      Common::FreeRecordBlock,
      nullptr,
      [](const Common::ErrorRecord*, std::u16string& text) { text = u"foreign"; },
      [](const Common::ErrorRecord* r, const char* name) -> uint64_t {
        // The factor repeats the value in both 32-bit halves: 0xABCD becomes 0x0000ABCD0000ABCD.
        // The expected text 0x0000ABCD thus shows that the parameter is cut to 32 bits.
        return std::string_view(name) == "code" ? r->location.line * uint64_t{0x100000001} : 0;
      },
      [](const Common::ErrorRecord*, const char* name) -> const char* {
        // A module name unlike this library's, so a query form that copied it instead of naming
        // its own module would be noticed.
        return std::string_view(name) == "$module" ? "other_module" : nullptr;
      },
      [](const Common::ErrorRecord*, const char*) -> const char16_t* { return nullptr; },
      [](const Common::ErrorRecord*) { return "code,$module"; },
  };
  // The line doubles as the parameter's source, so the value is known to the test.
  Common::ErrorRecord* r = Common::AllocateRecord(sizeof(Common::ErrorRecord), code, &kKind,
                                                  Common::SourceLocation{77, nullptr, nullptr, static_cast<uint32_t>(value)});
  // Nested calls build a chain from the inside out: the outermost call yields the first record.
  r->cause = cause;
  return r;
}

// Codes 9, 0xFFF0 and 0xFFF1 are followed by their "code" parameter in the text. The foreign
// 0x40003 record answers "code" as well, yet only its own code appears.
TEST(GetRawInfoByError, CodeChainTextAndSites) {
  const struct {
    const char* name;
    Common::Error error;
    const char* codes;
    // Counts records, not numbers in the codes text: an appended parameter value has no site of
    // its own.
    size_t sites;
  } cases[] = {
      {"success", Common::Error(), "", 0},
      {"file error, errno 2", FileError(2), "0x00040011+0x0000FFF1+0x00000002", 2},
      {"errno 13", FileError(13), "0x00040011+0x0000FFF1+0x0000000D", 2},
      {"code 9 of another module", Common::Error::Adopt(ForeignCodeRecord(9, 0xABCD, nullptr)), "0x00000009+0x0000ABCD", 1},
      {"code 0xFFF0, low 32 bits", Common::Error::Adopt(ForeignCodeRecord(0xFFF0, 5, nullptr)),
       "0x0000FFF0+0x00000005", 1},
      {"a code-0 record stops the walk",
       Common::Error::Adopt(ForeignCodeRecord(0x40003, 1, ForeignCodeRecord(0, 2, ForeignCodeRecord(0x40004, 3, nullptr)))),
       "0x00040003", 1},
  };
  for (const auto& c : cases) {
    RawInfo info;
    // Planted to show that the parameters are replaced as a whole, whereas codes and sites are
    // added to.
    info.params[99] = "dropped";
    GetRawInfoByError(c.error, info, Testing::SampleProduct());
    EXPECT_EQ(info.codes, c.codes) << c.name;
    EXPECT_EQ(info.sites.size(), c.sites) << c.name;
    EXPECT_FALSE(info.params.contains(99)) << c.name;
    ParamMap expected = SystemFacts();
    expected[5] = "Mirrovan Home";
    expected[8] = "7.1";
    expected[9] = "42780";
    expected[10] = "3";
    // Comparing whole maps also rules out any key beyond the system facts and the four product
    // entries.
    EXPECT_EQ(info.params, expected) << c.name;
  }
}

TEST(GetRawInfoByError, SitesKeepTheRecordsOwnLocations) {
  RawInfo info;
  const Common::Error error = FileError(2);
  GetRawInfoByError(error, info, Testing::SampleProduct());
  ASSERT_EQ(info.sites.size(), 2u);
  // Sites run from the outermost record to its cause, in the same order as the codes.
  EXPECT_EQ(info.sites[0].code, 0x40011u);
  EXPECT_EQ(info.sites[0].location.id, kHere.IdBase() + 41);
  EXPECT_EQ(info.sites[0].location.file, kHere.Tag());  // the pointer itself, not a copy
  EXPECT_STREQ(info.sites[0].location.function, "Open");
  EXPECT_EQ(info.sites[0].location.line, 41u);
  EXPECT_EQ(info.sites[1].code, 0xFFF1u);
  // The POSIX record's location is the helper itself, not the function that called it.
  EXPECT_STREQ(info.sites[1].location.function, "AddPosixError");
}

TEST(GetRawInfoByError, EmptyProductTextStillCreatesKeyFive) {
  ProductProperty product = Testing::SampleProduct();
  product.productText.clear();
  RawInfo info;
  GetRawInfoByError(Common::Error(), info, product);
  // Asserted first because at() throws on an absent key; an empty text must give an empty value,
  // not a missing entry.
  ASSERT_TRUE(info.params.contains(5));
  EXPECT_EQ(info.params.at(5), "");
}

TEST(GetRawInfoByError, AddsToCodesAndSitesAlreadyThere) {
  RawInfo info;
  info.codes = "0x00000001";
  // A blank site counts like any other: one here plus two from the file error makes three.
  info.sites.push_back({});
  GetRawInfoByError(FileError(2), info, Testing::SampleProduct());
  // The joining "+" is also placed after text that was already there; with empty codes, as in the
  // first test, none leads.
  EXPECT_EQ(info.codes, "0x00000001+0x00040011+0x0000FFF1+0x00000002");
  EXPECT_EQ(info.sites.size(), 3u);
}

TEST(ErrorQueryForm, IsTheRebuiltChainWithoutTextsOrParameters) {
  const std::string form = ErrorQueryForm(FileError(2));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(DecodeBase64Url(form, bytes));
  const auto records = Common::DeserializeErrorChain(bytes);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].code, 0x40011u);
  EXPECT_EQ((*records)[0].locationId, kHere.IdBase() + 41);
  EXPECT_EQ((*records)[1].code, 0xFFF1u);
  for (const Common::ChainRecord& r : *records) {
    EXPECT_EQ(r.text, "");
    ASSERT_FALSE(r.params.empty());
    EXPECT_EQ(r.params[0].name, "$module");
    EXPECT_EQ(r.params[0].text, Common::kModuleTag);
    // Leaving out the errno is what lets errors that differ only in it share one form.
    for (const Common::ChainParam& p : r.params) EXPECT_NE(p.name, "code");  // no errno
  }
  EXPECT_EQ((*records)[0].params[1].name, "$file");
  EXPECT_EQ((*records)[0].params[1].text, "link/error_facts_test");
}

TEST(ErrorQueryForm, IgnoresTextsErrnoAndOtherModules) {
  EXPECT_EQ(ErrorQueryForm(Common::Error()), "");
  // The codes text of these two errors differs in its last number, but their query forms are
  // equal.
  EXPECT_EQ(ErrorQueryForm(FileError(2)), ErrorQueryForm(FileError(13)));
  Common::Error otherText(0x40011, kHere.At("Open", 41), "another text");
  Common::AddPosixError(otherText, 5);
  EXPECT_EQ(ErrorQueryForm(otherText), ErrorQueryForm(FileError(2)));

  // A foreign record answers with its own module; the rebuilt one with this library's.
  const std::string foreign = ErrorQueryForm(Common::Error::Adopt(ForeignCodeRecord(9, 1, nullptr)));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(DecodeBase64Url(foreign, bytes));
  const auto records = Common::DeserializeErrorChain(bytes);
  ASSERT_TRUE(records && records->size() == 1);
  EXPECT_EQ((*records)[0].params[0].text, Common::kModuleTag);
}

TEST(ErrorQueryForm, StopsBeforeACodeZeroRecord) {
  const Common::Error error =
      Common::Error::Adopt(ForeignCodeRecord(0x40003, 1, ForeignCodeRecord(0, 2, ForeignCodeRecord(0x40004, 3, nullptr))));
  // The two outer records are alike in code, id and line, so the forms could differ only through
  // the code-0 record or the one behind it.
  EXPECT_EQ(ErrorQueryForm(error), ErrorQueryForm(Common::Error::Adopt(ForeignCodeRecord(0x40003, 1, nullptr))));
}

TEST(AppendCompactErrorParams, LocationIdsThenCodes) {
  std::string text;
  const Common::Error outer(0x40002, kHere.At("Write", 0x2A));
  // Sets the 0x40002 record above the file error, making a chain of three records.
  AppendCompactErrorParams(text, PlainRecordWithCause(*outer.First(), FileError(13)));
  char ids[64];
  std::snprintf(ids, sizeof ids, "0x%016llX+0x%016llX", static_cast<unsigned long long>(kHere.IdBase() + 0x2A),
                static_cast<unsigned long long>(kHere.IdBase() + 41));
  const auto params = Testing::SplitQuery(text);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].first, 16u);
  // An id is "0x" and 16 digits, 18 characters; two of them and the "+" make 37. The third is
  // checked by length only, as its line lies inside AddPosixError.
  EXPECT_EQ(params[0].second.substr(0, 37), ids);
  EXPECT_EQ(params[0].second.size(), 3 * 18u + 2);  // the POSIX record's id is the third
  // Four numbers against three ids: the errno, 0x0D, joins the codes but has no location.
  EXPECT_EQ(params[1], std::make_pair(15u, std::string("0x00040002+0x00040011+0x0000FFF1+0x0000000D")));

  std::string none;
  AppendCompactErrorParams(none, Common::Error());
  EXPECT_EQ(none, "");
}

// Keys 5 and 18 are replaced and 8, 9 and 10 are added, while 6, 11, 34 and 99 stay as they were.
TEST(MergeCommonParams, OverwritesTheCommonKeysOnlyAndIsIdempotent) {
  RawInfo info;
  info.params = {{5, "old product"}, {6, "kept"}, {11, "kept"}, {18, "old"}, {34, "kept"}, {99, "kept"}};
  MergeCommonParams(info, Testing::SampleProduct());
  ParamMap expected = SystemFacts();
  // insert leaves existing keys alone, so this expectation holds only while SystemFacts supplies
  // none of the listed keys with another value.
  expected.insert({{5, "Mirrovan Home"}, {6, "kept"}, {8, "7.1"}, {9, "42780"}, {10, "3"}, {11, "kept"},
                   {18, "Log"}, {34, "kept"}, {99, "kept"}});
  EXPECT_EQ(info.params, expected);
  const RawInfo once = info;
  // A second merge over its own result must change nothing, which it would if values were appended
  // instead of replaced.
  MergeCommonParams(info, Testing::SampleProduct());
  EXPECT_EQ(info.params, once.params);
}

TEST(AppendRawInfoParams, MapInKeyOrderThenCodesUnlessKeyFifteenIsThere) {
  RawInfo info;
  info.params = {{10, "3"}, {1, "r"}, {5, "p"}};
  info.codes = "0x00040011";
  std::string text;
  AppendRawInfoParams(info, text);
  // Keys sort as numbers: 5 comes before 10, which a sort by text would reverse.
  EXPECT_EQ(text, "1=\"r\";5=\"p\";10=\"3\";15=\"0x00040011\";");

  // An explicit entry 15 wins, and the codes are then left out, so the key never appears twice.
  info.params[15] = "0x00000007";
  // AppendRawInfoParams adds to the end of text, so the first result must be cleared away.
  text.clear();
  AppendRawInfoParams(info, text);
  EXPECT_EQ(text, "1=\"r\";5=\"p\";10=\"3\";15=\"0x00000007\";");
}

TEST(SupplementParamValue, UnitsLowByteFirst) {
  EXPECT_EQ(SupplementParamValue(u""), "");
  // Two bytes give three characters and one "=". With the high byte first, 00 41 would read "AEE="
  // instead.
  EXPECT_EQ(SupplementParamValue(u"A"), "QQA=");      // 41 00
  EXPECT_EQ(SupplementParamValue(u"\u20AC"), "rCA=");  // AC 20
}

}  // namespace
}  // namespace Brisko
