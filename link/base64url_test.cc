// Base64url: the standard alphabet's groups and padding with "-" and "_", and the strict
// reader's refusals.
#include "link/base64url.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace Brisko {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Url, EncodesGroupsPaddingAndUrlAlphabet) {
  const struct {
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {{}, ""},
      {Bytes("f"), "Zg=="},
      {Bytes("fo"), "Zm8="},
      {Bytes("foo"), "Zm9v"},
      {Bytes("foobar"), "Zm9vYmFy"},
      {{0xFB, 0xFF, 0xBF}, "-_-_"},  // "+/+/" in the standard alphabet
      {{0xFF}, "_w=="},
      {{0xFB, 0xF0}, "-_A="},
      {{0, 0, 0}, "AAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64Url(c.bytes.data(), c.bytes.size()), c.text);
    std::vector<uint8_t> back{1, 2, 3};
    EXPECT_TRUE(DecodeBase64Url(c.text, back)) << c.text;
    EXPECT_EQ(back, c.bytes) << c.text;
  }
}

TEST(Base64Url, AppendKeepsWhatTheTextHeld) {
  std::string text = "x=";
  AppendBase64Url(text, "foo", 3);
  EXPECT_EQ(text, "x=Zm9v");
}

TEST(Base64Url, ReaderRefusesAnythingButCanonicalTextAndNamesTheMisplacedChar) {
  constexpr size_t kNone = std::string_view::npos;  // the length or the bits are wrong
  const struct {
    std::string_view text;
    size_t misplaced;
  } cases[] = {
      {"Zg", kNone},        // not whole groups
      {"Zg=", kNone},       // padding short
      {"Zm9v+w==", 4},      // standard alphabet
      {"Zm9v/w==", 4},
      {"Zm9v_w=A", 6},      // padding not at the end
      {"Z===", 1},          // three padding characters
      {"====", 0},
      {"Zm 9", 2},          // space
      {"Zm9\n", 3},
      {"Zh==", kNone},      // stray bits after one byte
      {"Zm9=", kNone},      // stray bits after two bytes
      {"Zg==Zg==", 2},      // padding inside the text
      {std::string_view("Zg\0=", 4), 2},
      {"Zm9\xC3", 3},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes{1};
    EXPECT_FALSE(DecodeBase64Url(c.text, bytes)) << c.text;
    EXPECT_TRUE(bytes.empty()) << c.text;
    EXPECT_EQ(FirstMisplacedBase64UrlChar(c.text), c.misplaced) << c.text;
  }
  EXPECT_EQ(FirstMisplacedBase64UrlChar("Zm9v_w=="), kNone);
}

TEST(Base64Url, EveryByteValueRoundTrips) {
  std::vector<uint8_t> all(256);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  for (size_t length : {253, 254, 255, 256}) {
    const std::string text = EncodeBase64Url(all.data(), length);
    EXPECT_EQ(text.find_first_of("+/"), std::string::npos);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    std::vector<uint8_t> back;
    ASSERT_TRUE(DecodeBase64Url(text, back));
    EXPECT_EQ(back, std::vector<uint8_t>(all.begin(), all.begin() + length));
  }
}

// The writer against the openssl command's base64 (with "+" and "/" replaced) on every
// length up to a few wide steps and on longer ones of each remainder: the wide steps, the
// groups after them and both kinds of padding.
TEST(Base64Url, MatchesTheOpensslCommandOnEveryLength) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
  const ::Testing::TempDir dir("brisko_base64url");
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 64; ++n) lengths.push_back(n);
  for (size_t n : {1000, 1001, 1002, 65551}) lengths.push_back(n);
  for (size_t length : lengths) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 131 + length);
    std::ofstream(dir / "bytes", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(length));
    const std::string command = "cd '" + dir.path() + "' && openssl base64 -A -in bytes | tr '+/' '-_' > text";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl failed";
    std::string expected;
    if (std::ifstream in{dir / "text", std::ios::binary}) expected.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(EncodeBase64Url(bytes.data(), length), expected) << length << " bytes";
  }
}

// The token's way of writing: the bytes at the end of the text's own room, written over.
TEST(Base64Url, WritesOverItsOwnBytesAtTheEnd) {
  for (size_t length : {0, 1, 2, 3, 15, 16, 17, 27, 28, 29, 100, 1001}) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 29 + 3);
    std::string text(Base64UrlLength(length), '?');
    std::copy(bytes.begin(), bytes.end(), text.end() - static_cast<std::ptrdiff_t>(length));
    WriteBase64Url(reinterpret_cast<const uint8_t*>(text.data() + text.size() - length), length, text.data());
    EXPECT_EQ(text, EncodeBase64Url(bytes.data(), length)) << length << " bytes";
  }
}

}  // namespace
}  // namespace Brisko
