// The five operations reached through libbrisko.so, as a product component calls them:
// the library's load-time facts and its catalogue work from inside the shared file.
#include <brisko/brisko.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr Common::SourceFile kHere{"link/shared_library_test"};

TEST(SharedLibrary, GivesLinksAndFactsFromItsOwnLoad) {
  Brisko::ProductProperty product;
  product.versionMajor = 7;
  product.productText = "Mirrovan Home";
  Common::Error error(0x40011, kHere.At("Open", 41), "open failed");
  Common::AddPosixError(error, 2);

  std::string link;
  Brisko::GetLinkByError(error, link, product, false);
  const std::string base = std::string("https://") + BRISKO_TEST_KB_HOST + "/errorcode/";
  EXPECT_EQ(link.substr(0, base.size()), base);
  EXPECT_GT(link.size(), base.size() + 44);

  Brisko::RawInfo first;
  Brisko::GetRawInfoByError(error, first, product);
  EXPECT_EQ(first.codes, "0x00040011+0x0000FFF1+0x00000002");
  ASSERT_TRUE(first.params.contains(14));
  EXPECT_EQ(first.params.at(14).size(), 36u);
  Brisko::RawInfo second;
  Brisko::GetRawInfoByError(error, second, product);
  EXPECT_EQ(first.params, second.params);

  EXPECT_EQ(Brisko::SendSerPostQueryToKb(error, product, true).Code(), 0u);
}

}  // namespace
