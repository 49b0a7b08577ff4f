// Token reading against tokens made by the library's own encoder: pasted links, good
// tokens, damaged ones, and query texts whose values hold quotes and semicolons.
#include "link/token_reader.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/common/error_chain.h"
#include "link/base64url.h"
#include "link/encoded_link.h"
#include "link/query_key.h"

namespace Brisko {
namespace {

// Tests the reader stage by stage: link trimming, decryption, query splitting, then the two
// encoded parameters. Token supplies real encrypted tokens for the round-trip, damage and
// wrong-key cases, while B64 puts raw bytes into valid base64url, so that a case passes the
// alphabet check and fails at a later one. The query and parameter tests skip decryption and hand
// their input straight to the parsers. The tests share no state, so their order does not matter.
std::string B64(std::vector<uint8_t> bytes) { return EncodeBase64Url(bytes.data(), bytes.size()); }

std::string Token(std::string text) {
  // EncodeQuery turns the text into the token in place. Taking the parameter by value leaves the
  // caller's string as it was, which the round-trip test needs for its comparison.
  EncodeQuery(text);
  return text;
}

TEST(TokenReaderTest, GoodTokenGivesBackTheTextWithoutPadding) {
  // The lengths sit around the 16-byte block: 9 bytes (part of one block), 16 (exactly one), 17
  // (one byte over) and 305 (19 blocks and one byte). None ends in a zero byte, which the reader
  // would strip along with the padding.
  for (std::string text : {std::string("18=\"Log\";"), std::string(16, 'x'), std::string(17, 'y'),
                           std::string("5=\"") + std::string(300, 'p') + "\";"}) {
    DecryptedToken plain = DecryptToken(Token(text), kQueryKey);
    EXPECT_EQ(plain.error, "");
    EXPECT_EQ(plain.text, text);
  }
}

// The order of the cuts matters: with "?next=/x/y", cutting at the last "/" before dropping the
// query would leave "y" instead of the token.
TEST(TokenReaderTest, TokenOfAPastedLink) {
  const struct {
    std::string_view pasted;
    std::string_view token;
  } cases[] = {
      {"https://kb.example/errorcode/AbC-_=", "AbC-_="},
      {"AbC-_=", "AbC-_="},
      {"https://kb.example/errorcode/", ""},
      {" https://kb.example/errorcode/AbC-_=\r\n", "AbC-_="},
      {"\thttps://kb.example/errorcode/AbC-_=?utm_source=mail#top \n", "AbC-_="},
      {"https://kb.example/errorcode/AbC-_=#a/b", "AbC-_="},  // a "/" in the fragment
      {"https://kb.example/errorcode/AbC-_=?next=/x/y", "AbC-_="},
      {"AbC-_=?", "AbC-_="},
      {" \n", ""},
      {"AbC d", "AbC d"},  // a blank inside is the token's own fault
  };
  for (const auto& c : cases) EXPECT_EQ(TokenFromLink(c.pasted), c.token) << c.pasted;
}

TEST(TokenReaderTest, DamagedTokensAreRefusedWithTheReason) {
  const std::string good = Token("9=\"42780\";10=\"1\";");  // 18 bytes: two blocks and the digest
  std::string flippedDigest = good;
  // Two cipher blocks and the digest make 48 bytes, so 64 characters without "=". The third
  // character from the end therefore carries digest bits, and choosing between A and B guarantees
  // a real change that stays inside the alphabet.
  flippedDigest[good.size() - 3] = good[good.size() - 3] == 'A' ? 'B' : 'A';
  std::string flippedCipher = good;
  flippedCipher[0] = good[0] == 'A' ? 'B' : 'A';
  // Each token is built to reach one particular check. Dropping four characters leaves 60, which
  // decode to 45 bytes, no multiple of 16; dropping one leaves 63, no multiple of four. In "AB=="
  // the B is 000001, and its last four bits belong to no byte. The overlong token keeps whole
  // groups and valid characters, so that its length is what gets it refused.
  struct Case {
    std::string name;
    std::string token;
    std::string message;
  } cases[] = {
      {"flipped digest byte", flippedDigest, "digest does not match"},
      {"flipped ciphertext byte", flippedCipher, "digest does not match"},
      {"truncated by one group", good.substr(0, good.size() - 4), "whole 16-byte blocks"},
      {"truncated mid-group", good.substr(0, good.size() - 1), "not whole groups of four"},
      {"standard alphabet", "+/" + good.substr(2), "character '+' at position 1 is not in its alphabet"},
      {"space inside", good.substr(0, 8) + " " + good.substr(9), "character 0x20 at position 9"},
      {"padding inside", "AA==" + good, "character '=' at position 3 is padding before the end"},
      {"stray bits", good.substr(0, good.size() - 4) + "AB==", "bits set that no byte fills"},
      {"a block and half a digest", B64(std::vector<uint8_t>(24)), "holds 24 bytes"},
      {"empty", "", "empty"},
      {"too long", std::string(kMaxTokenLength + 4, 'A'), "longer than"},
  };
  for (const Case& c : cases) {
    DecryptedToken plain = DecryptToken(c.token, kQueryKey);
    // The message is searched for as a part, so the wording around it may change without breaking
    // the test.
    EXPECT_NE(plain.error.find(c.message), std::string::npos) << c.name << ": " << plain.error;
    EXPECT_EQ(plain.text, "") << c.name;
  }
}

TEST(TokenReaderTest, OtherKeyFailsToGiveTheText) {
  uint8_t other[16];
  // Flipping the lowest bit of each byte gives a key sure to differ from the real one.
  for (int i = 0; i < 16; ++i) other[i] = static_cast<uint8_t>(kQueryKey[i] ^ 1);
  DecryptedToken plain = DecryptToken(Token("18=\"Log\";"), other);
  // The digest covers the ciphertext only, so a wrong key is seen in the text.
  EXPECT_EQ(plain.error, "");
  EXPECT_NE(plain.text, "18=\"Log\";");
}

// A value ends at a quote and semicolon followed by another key with its opening quote, or by the
// end of the text. In 5="";x="";6="y"; the first such pair is followed by x, which is no number,
// so it stays in the value; the next is followed by 6=" and closes it.
TEST(TokenReaderTest, QueryTextSplitsAtTheNextKey) {
  struct Case {
    std::string text;
    std::vector<std::pair<uint32_t, std::string>> params;
  } cases[] = {
      {"", {}},
      {"18=\"Log\";", {{18, "Log"}}},
      {"5=\"a\";6=\"b\";", {{5, "a"}, {6, "b"}}},
      {"5=\"say \"hi\"; ok\";6=\"x\";", {{5, "say \"hi\"; ok"}, {6, "x"}}},
      {"5=\"ends with \";\";", {{5, "ends with \";"}}},
      {"5=\"\";x=\"\";6=\"y\";", {{5, "\";x=\""}, {6, "y"}}},
      {"4294967295=\"max\";", {{4294967295u, "max"}}},
  };
  for (const Case& c : cases) {
    ParsedQuery q = ParseQueryText(c.text);
    EXPECT_EQ(q.error, "") << c.text;
    // QueryParam has no equality operator, so the results are copied into pairs, which compare
    // directly.
    std::vector<std::pair<uint32_t, std::string>> got;
    for (const QueryParam& p : q.params) got.emplace_back(p.key, p.value);
    EXPECT_EQ(got, c.params) << c.text;
  }
}

TEST(TokenReaderTest, MalformedQueryTextIsReported) {
  // In turn: no closing quote, no final semicolon, no key, no equals sign, a key one above the
  // largest 32-bit number, text after the last parameter, and a value without quotes.
  for (std::string text : {"5=\"open", "5=\"a\"", "=\"a\";", "5\"a\";", "4294967296=\"big\";", "5=\"a\";junk",
                           "5=a;"}) {
    EXPECT_NE(ParseQueryText(text).error, "") << text;
  }
}

TEST(TokenReaderTest, ErrorChainAndSupplementParameters) {
  constexpr Common::SourceFile kFile{"core/file/unix/posixsp"};
  Common::Error error(0x40011, kFile.At("Open", 671));
  // Adds a second record behind the first, so the decoded chain must list the library's own code
  // before the POSIX one.
  Common::AddPosixError(error, ENOENT);
  Common::SerializedChain chain = Common::SerializeErrorChain(error);
  auto records = DecodeErrorChainParam(EncodeBase64Url(chain.bytes.get(), chain.size));
  // Asserted, not expected: the lines below dereference the result and index its records.
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].code, 0x40011u);
  EXPECT_EQ((*records)[0].locationId, kFile.At("Open", 671).id);
  EXPECT_EQ((*records)[1].code, Common::kCodePosix);
  EXPECT_FALSE(DecodeErrorChainParam("not base64"));
  // Three bytes encode to a whole group of four characters, so the base64url step passes and the
  // refusal comes from reading the chain.
  EXPECT_FALSE(DecodeErrorChainParam(B64({2, 0, 0})));

  // The last two units, D83D and DE00, are a surrogate pair for U+1F600 and must become one
  // four-byte UTF-8 sequence, not two of three bytes.
  const uint8_t units[] = {'H', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE};  // "Hé😀" in UTF-16LE
  EXPECT_EQ(DecodeSupplementParam(EncodeBase64Url(units, sizeof units)), "H\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_FALSE(DecodeSupplementParam(B64({'H', 0, 'i'})));
}

}  // namespace
}  // namespace Brisko
