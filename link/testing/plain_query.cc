// Decrypting tokens for the tests.
#include "link/testing/plain_query.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "link/base64url.h"
#include "link/query_key.h"

namespace Brisko::Testing {

std::string PlainQuery(std::string_view tokenOrLink) {
  // The base64url alphabet uses '-' and '_' in place of '+' and '/', so the last slash can't lie
  // inside the token.
  const size_t slash = tokenOrLink.rfind('/');
  const std::string_view token = slash == std::string_view::npos ? tokenOrLink : tokenOrLink.substr(slash + 1);
  std::vector<uint8_t> bytes;
  // The smallest token is one 16-byte cipher block plus the 16-byte digest. Failures are recorded
  // with ADD_FAILURE and a return, as gtest's ASSERT macros need a void function.
  if (!DecodeBase64Url(token, bytes) || bytes.size() < 32 || bytes.size() % 16 != 0) {
    ADD_FAILURE() << "not a token: " << token;
    return {};
  }
  // The digest covers the ciphertext, so it is checked before decrypting. A token of 48 bytes has
  // 32 of ciphertext, then 16 of digest.
  const size_t cipherSize = bytes.size() - 16;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), cipherSize, digest, &digestSize, EVP_md5(), nullptr), 1);
  if (digestSize != 16 || std::memcmp(digest, bytes.data() + cipherSize, 16) != 0) {
    ADD_FAILURE() << "the token's digest does not match";
    return {};
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string plain(cipherSize, '\0');
  int written = 0;
  int final = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // Padding must be switched off after the init and before the data goes through: the text is
  // filled with zeros, which the final step would otherwise reject as bad padding. ECB takes no
  // IV, hence the null.
  const bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, kQueryKey, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), out, &written, bytes.data(), static_cast<int>(cipherSize)) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), out + written, &final) == 1;
  if (!ok) {
    ADD_FAILURE() << "decryption failed";
    return {};
  }
  // A 20-byte text fills 32 bytes and is cut back to 20 here. If there are only zeros, npos leads
  // to an empty string.
  const size_t end = plain.find_last_not_of('\0');
  plain.resize(end == std::string::npos ? 0 : end + 1);
  return plain;
}

// For 1="a";4="C"; the first pass finds equals at 1 and end at 4, takes 4 - 1 - 2 = 1 character
// from offset 3, then drops 6 characters. Malformed text fails the test but keeps the parameters
// read so far.
std::vector<std::pair<uint32_t, std::string>> SplitQuery(std::string_view text) {
  std::vector<std::pair<uint32_t, std::string>> params;
  while (!text.empty()) {
    const size_t equals = text.find("=\"");
    const size_t end = text.find("\";");
    if (equals == std::string_view::npos || end == std::string_view::npos || end < equals) {
      ADD_FAILURE() << "malformed query text at: " << text;
      break;
    }
    params.emplace_back(static_cast<uint32_t>(std::stoul(std::string(text.substr(0, equals)))),
                        std::string(text.substr(equals + 2, end - equals - 2)));
    text.remove_prefix(end + 2);
  }
  return params;
}

std::vector<uint32_t> QueryKeys(std::string_view tokenOrLink) {
  std::vector<uint32_t> keys;
  // The pairs own their strings, so they outlive the temporary query text. Repeated keys stay
  // repeated, and a rejected token gives an empty list.
  for (const auto& [key, value] : SplitQuery(PlainQuery(tokenOrLink))) keys.push_back(key);
  return keys;
}

ProductProperty SampleProduct() {
  ProductProperty p;
  p.versionMajor = 7;
  p.versionMinor = 1;
  p.buildNumber = 42780;
  p.productText = "Mirrovan Home";
  p.productNumber = 3;
  p.productExtraText = "trial";
  return p;
}

}  // namespace Brisko::Testing
