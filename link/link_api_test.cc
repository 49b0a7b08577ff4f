// The five operations: which parameters each one carries and in which order, the
// 1024-character limits of links, what the caller's record looks like afterwards, and
// the link's shape.
#include <brisko/brisko.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/common/error.h"
#include "link/error_query.h"
#include "link/query_builder.h"
#include "link/system_facts.h"
#include "link/testing/plain_query.h"
#include "tests/support/registry_root.h"

namespace Brisko {
namespace {

using Keys = std::vector<uint32_t>;
// Checks the exported operations by decoding the links and tokens they lead to and comparing keys,
// values and order with expected lists. QueryKeys and SplitQuery keep the written order, so a
// moved or doubled parameter shows up. Report contents are checked through the builder functions,
// because the send operations return only an Error. The tests that do call a send operation move
// the registry root first, so the machine's own consent setting plays no part.
constexpr Common::SourceFile kHere{"link/link_api_test"};

Common::Error FileError() {
  Common::Error e(0x40011, kHere.At("Open", 41), u"The file could not be opened.");
  // Adds a second record as the cause, so the chain walks in these tests take more than one step.
  Common::AddPosixError(e, 2);
  return e;
}

// The system fact keys present in this process, in key order (1, 4, 14).
Keys FactKeys() {
  Keys keys;
  for (const auto& [key, value] : SystemFacts()) keys.push_back(key);
  return keys;
}

Keys Concat(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Keys that sort among the system facts: the RawInfo operations list the merged map.
Keys Sorted(Keys keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

// An error with one record whose location file has fileLength characters.
struct SizedError {
  // file has to stay declared before error: members are initialised in declaration order, and the
  // location is built from file.c_str(). The id 7 and the code 0x40011 come back in the compact
  // form checks below.
  explicit SizedError(size_t fileLength) : file(fileLength, 'f'), error(0x40011, {7, file.c_str(), "F", 3}) {}
  std::string file;
  Common::Error error;
};

// File lengths that make the full error form exactly 1024 and the next possible length.
// Base64url text grows in steps of four, so 1028 follows 1024.
std::pair<size_t, size_t> FileLengthsAroundTheLimit() {
  for (size_t n = 1; n < 2000; ++n) {
    // Several neighbouring lengths can give the same form size, so both conditions are needed to
    // find the last length that still fits.
    if (ErrorQueryForm(SizedError(n).error).size() == kMaxLinkErrorForm &&
        ErrorQueryForm(SizedError(n + 1).error).size() > kMaxLinkErrorForm) {
      return {n, n + 1};
    }
  }
  ADD_FAILURE() << "no file length gives a 1024-character form";
  return {0, 0};
}

TEST(ParameterOrder, EachOperationWritesItsParametersInItsOrder) {
  const Common::Error error = FileError();
  RawInfo info;
  GetRawInfoByError(error, info, Testing::SampleProduct());
  // Filling a record does not touch the supplement; it is set by hand so that parameter 19 appears
  // in the RawInfo cases.
  info.supplement = u"user note";
  std::string link;
  GetLinkByError(error, link, Testing::SampleProduct(), false);
  std::string logLink;
  GetLinkByError(error, logLink, Testing::SampleProduct(), true);
  // GetLinkByRawInfo merges key 18 and the other common parameters into the record it gets, so it
  // works on a copy and info reaches the report case as it was filled.
  RawInfo linkInfo = info;
  std::string rawLink;
  GetLinkByRawInfo(linkInfo, rawLink, Testing::SampleProduct());

  // With all three system facts present, the RawInfo link reads 1, 4, 5, 8, 9, 10, 14, 18, 15, 19.
  // Key 15 follows 18 because it comes from codes, after the whole map; in the report, 34 is a map
  // entry and so also precedes 15. Key 6 occurs in the error operations alone.
  const struct {
    const char* operation;
    std::string token;
    Keys keys;
  } cases[] = {
      {"GetLinkByError", link, Concat(FactKeys(), {11, 8, 9, 5, 6, 10})},
      {"GetLinkByError with log marker", logLink, Concat(FactKeys(), {11, 8, 9, 5, 6, 10, 18})},
      {"SendSerPostQueryToKb", BuildErrorQuery(error, Testing::SampleProduct(), true, true, true),
       Concat(FactKeys(), {11, 8, 9, 5, 6, 10, 18, 34})},
      {"GetLinkByRawInfo", rawLink, Concat(Sorted(Concat(FactKeys(), {5, 8, 9, 10, 18})), {15, 19})},
      {"SendSerPostQueryToKbFromRawInfo", BuildRawInfoReportQuery(info, Testing::SampleProduct()),
       Concat(Sorted(Concat(FactKeys(), {5, 8, 9, 10, 18, 34})), {15, 19})},
  };
  for (const auto& c : cases) EXPECT_EQ(Testing::QueryKeys(c.token), c.keys) << c.operation;
}

TEST(ParameterOrder, ValuesOfTheErrorLink) {
  std::string link;
  GetLinkByError(FileError(), link, Testing::SampleProduct(), true);
  const auto params = Testing::SplitQuery(Testing::PlainQuery(link));
  std::vector<std::pair<uint32_t, std::string>> expected;
  // The load identifier is random but fixed for this process, so the expected facts have to come
  // from the same map and not from literals.
  for (const auto& [key, value] : SystemFacts()) expected.emplace_back(key, value);
  // FileError() is called anew here: two errors made separately with equal contents must give the
  // same form.
  expected.insert(expected.end(), {{11, ErrorQueryForm(FileError())},
                                   {8, "7.1"},
                                   {9, "42780"},
                                   {5, "Mirrovan Home"},
                                   {6, "trial"},
                                   {10, "3"},
                                   {18, "Log"}});
  EXPECT_EQ(params, expected);
}

TEST(ParameterOrder, SuccessAndEmptyProductTextLeaveTheirParametersOut) {
  ProductProperty product = Testing::SampleProduct();
  product.productText.clear();
  product.productExtraText.clear();
  std::string link;
  GetLinkByError(Common::Error(), link, product, false);
  // Key 11 is missing because success has an empty form, and 5 and 6 because their texts were
  // cleared.
  EXPECT_EQ(Testing::QueryKeys(link), Concat(FactKeys(), {8, 9, 10}));
  RawInfo info;
  GetRawInfoByError(Common::Error(), info, product);
  GetLinkByRawInfo(info, link, product);
  // The merged map does hold key 5, with an empty value that is skipped on writing. Empty codes
  // and an empty supplement likewise leave out 15 and 19.
  EXPECT_EQ(Testing::QueryKeys(link), Sorted(Concat(FactKeys(), {8, 9, 10, 18})));
}

TEST(ErrorFormLimit, LinksSwitchToTheCompactFormBeyond1024Characters) {
  const auto [fits, tooLong] = FileLengthsAroundTheLimit();
  const SizedError atLimit(fits);
  const SizedError overLimit(tooLong);

  std::string link;
  GetLinkByError(atLimit.error, link, Testing::SampleProduct(), false);
  EXPECT_EQ(Testing::QueryKeys(link), Concat(FactKeys(), {11, 8, 9, 5, 6, 10}));
  GetLinkByError(overLimit.error, link, Testing::SampleProduct(), false);
  EXPECT_EQ(Testing::QueryKeys(link), Concat(FactKeys(), {16, 15, 8, 9, 5, 6, 10}));
  const auto params = Testing::SplitQuery(Testing::PlainQuery(link));
  // This is the index just past the facts, where the error parameters begin. With three facts,
  // params[3] is key 16 and params[4] is key 15.
  const size_t compact = FactKeys().size();
  EXPECT_EQ(params[compact].second, "0x0000000000000007");
  EXPECT_EQ(params[compact + 1].second, "0x00040011");

  // A report always carries the full form.
  const auto report = Testing::SplitQuery(Testing::PlainQuery(BuildErrorQuery(overLimit.error, Testing::SampleProduct(), false, true, true)));
  EXPECT_EQ(report[compact].first, 11u);
  EXPECT_EQ(report[compact].second.size(), 1028u);
}

TEST(SupplementLimit, LinksCarryAtMost384Units) {
  // 384 units are 768 bytes, which base64 turns into exactly 1024 characters. One unit more makes
  // 770 bytes and passes the limit.
  for (const auto& [units, inLink] : {std::pair{384u, true}, std::pair{385u, false}}) {
    RawInfo info;
    // This character takes a single UTF-16 unit, so the string's length is the number of units
    // under test.
    info.supplement = std::u16string(units, u'\u00E9');
    std::string link;
    GetLinkByRawInfo(info, link, Testing::SampleProduct());
    const Keys keys = Testing::QueryKeys(link);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 19u), inLink ? 1 : 0) << units;
    const Keys report = Testing::QueryKeys(BuildRawInfoReportQuery(info, Testing::SampleProduct()));
    // The report has no such limit, and the supplement is the last parameter written.
    EXPECT_EQ(report.back(), 19u) << units;
  }
}

TEST(GetLinkByRawInfo, MergesIntoTheRecordAndRepeatsTheLink) {
  RawInfo info;
  // The map's value differs from codes, so the checks at the end can tell which of the two was
  // written.
  info.params[15] = "0x00000007";
  info.codes = "0x00040011";
  std::string first = "old content";
  GetLinkByRawInfo(info, first, Testing::SampleProduct());
  ParamMap expected = SystemFacts();
  // Key 15 keeps the caller's value, since the merge does not set it.
  expected.insert({{5, "Mirrovan Home"}, {8, "7.1"}, {9, "42780"}, {10, "3"}, {15, "0x00000007"}, {18, "Log"}});
  EXPECT_EQ(info.params, expected);
  std::string second = "x";
  // The second merge writes the same values over themselves, so the link must not change.
  GetLinkByRawInfo(info, second, Testing::SampleProduct());
  EXPECT_EQ(first, second);

  // Key 15 of the map wins over codes.
  const auto params = Testing::SplitQuery(Testing::PlainQuery(first));
  // SplitQuery returns a list, not a map, so a second parameter 15 taken from codes would be
  // counted here.
  EXPECT_EQ(std::count_if(params.begin(), params.end(), [](const auto& p) { return p.first == 15; }), 1);
  EXPECT_NE(std::find(params.begin(), params.end(), std::make_pair(15u, std::string("0x00000007"))), params.end());
}

TEST(SendSerPostQueryToKbFromRawInfo, LeavesTheRecordUnchanged) {
  ::Testing::MovedRegistryRoot registry("link_api");
  RawInfo info;
  GetRawInfoByError(FileError(), info, Testing::SampleProduct());
  // With key 5 gone, a merge into the caller's record instead of a copy would put it back and fail
  // the comparison below.
  info.params.erase(5);
  info.supplement = u"note";
  const RawInfo before = info;
  // Without consent the send operation returns before building anything, so this direct call is
  // what exercises the copy.
  const std::string token = BuildRawInfoReportQuery(info, Testing::SampleProduct());
  EXPECT_FALSE(token.empty());
  EXPECT_TRUE(SendSerPostQueryToKbFromRawInfo(info, Testing::SampleProduct()).Code() == 0);
  EXPECT_EQ(info.params, before.params);
  EXPECT_EQ(info.codes, before.codes);
  EXPECT_EQ(info.supplement, before.supplement);
  // Fatal on a mismatch, because sites[0] is read next.
  ASSERT_EQ(info.sites.size(), before.sites.size());
  EXPECT_EQ(info.sites[0].location.file, before.sites[0].location.file);
}

TEST(ReportOperations, WithoutConsentReturnSuccess) {
  ::Testing::MovedRegistryRoot registry("link_api");
  EXPECT_EQ(SendSerPostQueryToKb(FileError(), Testing::SampleProduct(), true).First(), nullptr);
  EXPECT_EQ(SendSerPostQueryToKbFromRawInfo(RawInfo{}, Testing::SampleProduct()).First(), nullptr);
}

TEST(Link, StartsWithTheKnowledgeBaseAndIsTheSameEveryTime) {
  std::string first = "something else entirely";
  GetLinkByError(FileError(), first, Testing::SampleProduct(), false);
  const std::string base = std::string("https://") + BRISKO_TEST_KB_HOST + "/errorcode/";
  ASSERT_EQ(first.substr(0, base.size()), base);
  // The token has to be a single path segment: shared_library_test.cc, for one, splits a link at
  // its last slash.
  EXPECT_EQ(first.find('/', base.size()), std::string::npos);
  std::string second;
  GetLinkByError(FileError(), second, Testing::SampleProduct(), false);
  EXPECT_EQ(first, second);
}

// The encryption contexts and the link base are shared between calls; links and tokens
// made on many threads at once (more than there are kept contexts) match one thread's.
TEST(Link, ManyThreadsAtOnceGetTheSameLinksAndTokens) {
  // The reference link and token are made on this thread before the others start, and are then
  // only read.
  std::string link;
  GetLinkByError(FileError(), link, Testing::SampleProduct(), true);
  const std::string token = BuildErrorQuery(FileError(), Testing::SampleProduct(), false, true, true);
  // The threads only count mismatches; the single check runs on the main thread. Eight threads
  // with 200 rounds of two comparisons make 3200 in all.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::string mine;
        GetLinkByError(FileError(), mine, Testing::SampleProduct(), true);
        if (mine != link) ++wrong;
        if (BuildErrorQuery(FileError(), Testing::SampleProduct(), false, true, true) != token) ++wrong;
      }
    });
  }
  // The lambdas capture locals by reference, so every thread must end before wrong is read and the
  // locals go away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace Brisko
