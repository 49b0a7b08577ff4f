// The token: its length per text length, block padding, the digest, the alphabet, the
// independent decryption by the openssl command, and the link base in front of it.
#include "link/encoded_link.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/common/current_catalogue.h"
#include "link/base64url.h"
#include "link/query_key.h"
#include "link/testing/plain_query.h"
#include "resources/message_catalogue.h"
#include "resources/message_ids.h"
#include "resources/resource_module.h"
#include "tests/support/temp_dir.h"

namespace Brisko {
namespace {

std::string Token(std::string text) {
  EncodeQuery(text);
  return text;
}

// The query key in hexadecimal, for the openssl command's -K.
std::string KeyHex() {
  std::string hex;
  for (unsigned char c : kQueryKey) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

TEST(EncodeQuery, TokenLengthFollowsTheBlocks) {
  const struct {
    size_t textLength;
    size_t tokenLength;
    size_t padding;  // trailing "=" characters
  } cases[] = {
      {1, 44, 1}, {15, 44, 1}, {16, 44, 1}, {17, 64, 0}, {32, 64, 0}, {33, 88, 2}, {1000, 1368, 2},
  };
  for (const auto& c : cases) {
    const std::string text(c.textLength, 'q');
    const std::string token = Token(text);
    EXPECT_EQ(token.size(), c.tokenLength) << c.textLength;
    const size_t equals = token.size() - token.find_last_not_of('=') - 1;
    EXPECT_EQ(equals, c.padding) << c.textLength;
    EXPECT_EQ(token.find_first_of("+/"), std::string::npos) << token;
    EXPECT_EQ(Testing::PlainQuery(token), text);
  }
}

TEST(EncodeQuery, EmptyTextStaysEmpty) { EXPECT_EQ(Token(""), ""); }

TEST(EncodeQuery, IsDeterministicAndPadsWithZeroBytes) {
  EXPECT_EQ(Token("1=\"a\";"), Token("1=\"a\";"));
  EXPECT_EQ(Token("abc"), Token(std::string("abc\0\0\0", 6)));
  EXPECT_EQ(Token("abc"), Token(std::string("abc").append(13, '\0')));
  EXPECT_NE(Token("abc"), Token(std::string("abc").append(14, '\0')));  // a second block
  EXPECT_NE(Token("abc"), Token("abd"));
}

TEST(EncodeQuery, DigestIsTheMd5OfTheCiphertext) {
  // PlainQuery checks the digest with OpenSSL's MD5; a flipped ciphertext bit must fail it.
  std::string token = Token("18=\"Log\";");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(DecodeBase64Url(token, bytes));
  ASSERT_EQ(bytes.size(), 32u);
  bytes[3] ^= 1;
  const std::string damaged = EncodeBase64Url(bytes.data(), bytes.size());
  EXPECT_NONFATAL_FAILURE(Testing::PlainQuery(damaged), "digest");
}

// The openssl command line decrypts the ciphertext on its own. The key reaches it only
// through the environment, so it is in no command text and no message of this test.
TEST(EncodeQuery, OpensslCommandDecryptsTheCiphertext) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
  const ::Testing::TempDir dir("brisko_link");

  const std::string text = "1=\"6.1.0\";8=\"7.1\";9=\"42780\";5=\"product; \"quoted\"\";";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(DecodeBase64Url(Token(text), bytes));
  {
    std::ofstream cipher(dir / "cipher", std::ios::binary);
    cipher.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() - 16));
  }
  setenv("BRISKO_TEST_QUERY_KEY_HEX", KeyHex().c_str(), 1);
  const std::string command = "cd '" + dir.path() +
                              "' && openssl enc -d -aes-128-ecb -nopad -K \"$BRISKO_TEST_QUERY_KEY_HEX\""
                              " -in cipher -out plain 2>/dev/null";
  const int status = std::system(command.c_str());
  unsetenv("BRISKO_TEST_QUERY_KEY_HEX");
  std::string plain;
  if (std::ifstream in{dir / "plain", std::ios::binary}) plain.assign(std::istreambuf_iterator<char>(in), {});

  ASSERT_EQ(status, 0) << "openssl enc failed";
  std::string padded = text;
  padded.resize((text.size() + 15) / 16 * 16, '\0');
  EXPECT_TRUE(plain == padded) << "openssl's plain text differs from the query text";
}

// Whole tokens, byte for byte, against the openssl command line: encryption, digest and
// base64 (with the two characters replaced), for texts whose bytes end in each of the
// three base64 remainders and one long enough for the wide writer's steps.
TEST(EncodeQuery, TokensMatchTheOpensslCommandByteForByte) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
  const ::Testing::TempDir dir("brisko_token");
  setenv("BRISKO_TEST_QUERY_KEY_HEX", KeyHex().c_str(), 1);
  for (size_t length : {1, 16, 17, 32, 33, 1000, 4101}) {
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i * 37 + 11);
    std::string padded = text;
    padded.resize((length + 15) / 16 * 16, '\0');
    std::ofstream(dir / "plain", std::ios::binary).write(padded.data(), static_cast<std::streamsize>(padded.size()));
    const std::string command = "cd '" + dir.path() +
                                "' && openssl enc -e -aes-128-ecb -nopad -K \"$BRISKO_TEST_QUERY_KEY_HEX\""
                                " -in plain -out cipher 2>/dev/null && openssl dgst -md5 -binary cipher > digest"
                                " && cat cipher digest | openssl base64 -A | tr '+/' '-_' > token";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl failed";
    std::string expected;
    if (std::ifstream in{dir / "token", std::ios::binary}) expected.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(Token(text) == expected) << "token of " << length << " bytes differs";
  }
  unsetenv("BRISKO_TEST_QUERY_KEY_HEX");
}

TEST(EncodeQueryAsLink, PutsTheKnowledgeBaseAddressBeforeTheToken) {
  for (const std::string& text : {std::string("1"), std::string("18=\"Log\";"), std::string(100, 'q')}) {
    std::string link = text;
    EncodeQueryAsLink(link);
    EXPECT_EQ(link, std::string("https://") + BRISKO_TEST_KB_HOST + "/errorcode/" + Token(text));
  }
  std::string empty;
  EncodeQueryAsLink(empty);
  EXPECT_EQ(empty, "");
}

// The converted link base is kept between calls; a catalogue made current later (as a
// language change does) must still give its own address.
TEST(EncodeQueryAsLink, FollowsTheCurrentCatalogue) {
  std::string before = "1";
  EncodeQueryAsLink(before);
  const auto* current = reinterpret_cast<const unsigned char*>(Common::CurrentCatalogue());
  ASSERT_NE(current, nullptr);
  uint32_t size = 0;
  std::memcpy(&size, current, sizeof size);
  std::unique_ptr<unsigned char[]> changed(new unsigned char[size]);
  std::memcpy(changed.get(), current, size);
  const auto* base = reinterpret_cast<const unsigned char*>(LookupMessage(Msg::kKnowledgeBaseLink));
  ASSERT_GE(base, current);
  ASSERT_LT(base, current + size);
  const std::u16string_view address(LookupMessage(Msg::kKnowledgeBaseLink));
  const size_t path = address.rfind(u"errorcode");
  ASSERT_NE(path, std::u16string_view::npos);
  const char16_t upper = u'E';
  std::memcpy(changed.get() + (base - current) + 2 * path, &upper, sizeof upper);
  Internal::InstallCatalogue(std::move(changed), size);

  std::string after = "1";
  EncodeQueryAsLink(after);
  Internal::InstallCatalogue(nullptr, 0);  // the built-in catalogue again
  std::string expected = before;
  expected[expected.rfind("errorcode")] = 'E';
  EXPECT_EQ(after, expected);
  std::string again = "1";
  EncodeQueryAsLink(again);
  EXPECT_EQ(again, before);
}

}  // namespace
}  // namespace Brisko
