// Token decoding for the brisko tool: the reverse of the library's encoded link.
#include "tools/brisko/token_decoder.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "core/common/utf.h"
#include "link/base64url.h"
#include "link/encoded_link.h"
#include "link/error_query.h"
#include "link/product_params.h"
#include "link/system_facts.h"

namespace Brisko {
namespace {

// Takes a link or token apart again, in steps whose outputs feed one another: TokenFromLink
// isolates the token, DecryptToken decodes, verifies and decrypts it, ParseQueryText splits the
// text into numbered parameters, and the Decode functions open two encoded values. A decoded token
// is ciphertext followed by its digest, and the digest is compared before decryption, so damage is
// reported as such. No state is kept between calls; failures come back as an error text or an
// empty optional.
bool DigestMatches(std::span<const uint8_t> ciphertext, std::span<const uint8_t> digest) {
  uint8_t expected[kTokenDigest];
  return TokenDigest(ciphertext.data(), ciphertext.size(), expected) &&
         CRYPTO_memcmp(expected, digest.data(), kTokenDigest) == 0;
}

// AES-128 in ECB mode without padding: each block on its own, as the library encrypts.
bool DecryptBlocks(std::span<const uint8_t> ciphertext, std::span<const uint8_t, 16> key,
                   std::string& plain) {
  // The smart pointer frees the context on each return path, including the early failures.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // Padding must be off, because the text is filled up with zero bytes, which DecryptToken strips.
  // With padding on, the final step would treat the last block as padded and reject or shorten it.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return false;
  }
  // Without padding the output is as long as the input, so this buffer suffices.
  plain.resize(ciphertext.size());
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int written = 0;
  int tail = 0;
  if (EVP_DecryptUpdate(ctx.get(), out, &written, ciphertext.data(), static_cast<int>(ciphertext.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + written, &tail) != 1) {
    return false;
  }
  plain.resize(static_cast<size_t>(written) + static_cast<size_t>(tail));
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal key at text[pos...] followed by '="'; on success pos is past the quote.
bool ReadKey(std::string_view text, size_t& pos, uint32_t& key) {
  size_t p = pos;
  uint64_t value = 0;
  while (p < text.size() && IsDigit(text[p])) {
    value = value * 10 + static_cast<uint64_t>(text[p] - '0');
    // Checked after each digit, so value is at most UINT32_MAX before the next multiplication and
    // the 64-bit sum cannot overflow. 4294967295 is accepted, 4294967296 is refused.
    if (value > UINT32_MAX) return false;
    ++p;
  }
  // Requires at least one digit. For 12="ab"; starting at 0, p stops at 2 and pos becomes 4, the
  // first character of the value. On failure pos and key stay unchanged.
  if (p == pos || text.substr(p, 2) != "=\"") return false;
  key = static_cast<uint32_t>(value);
  pos = p + 2;
  return true;
}

// Values are written without escaping, so a value may itself contain '";'. A '";' ends
// the value only where the text ends right after it or the next key and '="' follow.
// A value that contains '";' followed by digits and '="' is therefore split there: the
// text cannot tell it from two parameters.
size_t FindValueEnd(std::string_view text, size_t from) {
  // In 1="a";b"; the search starts at 3. The mark at 4 is followed by b, which is no key, so it
  // belongs to the value; the mark at 7 ends the text, and the value is a";b.
  for (size_t end = text.find("\";", from); end != std::string_view::npos; end = text.find("\";", end + 1)) {
    // A copy, because ReadKey moves the position it is given while the caller needs end.
    size_t next = end + 2;
    uint32_t ignored;
    if (next == text.size() || ReadKey(text, next, ignored)) return end;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view TokenFromLink(std::string_view linkOrToken) {
  // A pasted link often comes with a line break or spaces around it.
  constexpr std::string_view kSpace = " \t\r\n";
  // Text of nothing but white space gives npos here and becomes an empty token, which DecryptToken
  // reports. The returned view points into the caller's text and lives no longer than that.
  size_t first = linkOrToken.find_first_not_of(kSpace);
  linkOrToken = first == std::string_view::npos
                    ? std::string_view()
                    : linkOrToken.substr(first, linkOrToken.find_last_not_of(kSpace) - first + 1);
  // Base64url uses '-' and '_' in place of '+' and '/', so a slash cannot be part of the token and
  // the last one marks its start.
  size_t slash = linkOrToken.rfind('/');
  return slash == std::string_view::npos ? linkOrToken : linkOrToken.substr(slash + 1);
}

DecryptedToken DecryptToken(std::string_view token, std::span<const uint8_t, 16> key) {
  DecryptedToken result;
  if (token.empty()) {
    result.error = "the token is empty";
    return result;
  }
  // Bounding the length before decoding limits the work and keeps the later conversion of the size
  // to int in range.
  if (token.size() > kMaxTokenLength) {
    result.error = "the token is longer than " + std::to_string(kMaxTokenLength) + " characters";
    return result;
  }
  std::vector<uint8_t> bytes;
  if (!DecodeBase64Url(token, bytes)) {
    result.error = "the token is not valid base64url text";
    return result;
  }
  // At least one cipher block plus the digest: 48 bytes are 32 of ciphertext and 16 of digest,
  // while 40 fail because 40 % 16 is 8.
  if (bytes.size() < kTokenBlock + kTokenDigest || bytes.size() % kTokenBlock != 0) {
    result.error = "the token holds " + std::to_string(bytes.size()) +
                   " bytes; a token is whole 16-byte blocks and a 16-byte digest (at least 32 bytes)";
    return result;
  }
  std::span<const uint8_t> all(bytes);
  std::span<const uint8_t> ciphertext = all.first(bytes.size() - kTokenDigest);
  // The digest is computed from the ciphertext without the key, so a match says the token is
  // intact, not that the key is the right one. A different key yields unreadable text rather than
  // an error here.
  if (!DigestMatches(ciphertext, all.last(kTokenDigest))) {
    result.error = "the token's digest does not match its contents: the token is damaged or incomplete";
    return result;
  }
  if (!DecryptBlocks(ciphertext, key, result.text)) {
    // DecryptBlocks may already have resized and partly filled the text, so it is cleared to keep
    // an error from coming with content.
    result.text.clear();
    result.error = "the token could not be decrypted";
    return result;
  }
  // Drops the zero fill of the last block: 20 characters in 32 bytes leave 12 zeros, end is 19 and
  // the size becomes 20. Text of zeros alone becomes empty.
  size_t end = result.text.find_last_not_of('\0');
  result.text.resize(end == std::string::npos ? 0 : end + 1);
  return result;
}

// Parameters keep their order, and a repeated key is stored again. After an error, result still
// holds those read before it. Empty text gives no parameters and no error.
ParsedQuery ParseQueryText(std::string_view text) {
  ParsedQuery result;
  size_t pos = 0;
  while (pos < text.size()) {
    QueryParam param;
    size_t start = pos;
    if (!ReadKey(text, pos, param.key)) {
      result.error = "the query text has no parameter key at offset " + std::to_string(start);
      return result;
    }
    size_t end = FindValueEnd(text, pos);
    if (end == std::string_view::npos) {
      result.error = "parameter " + std::to_string(param.key) + " at offset " + std::to_string(start) +
                     " has no closing '\";'";
      return result;
    }
    param.value = std::string(text.substr(pos, end - pos));
    result.params.push_back(std::move(param));
    // Skips the closing quote and semicolon, so pos stands at the next key or at the end of the
    // text.
    pos = end + 2;
  }
  return result;
}

std::optional<std::vector<Common::ChainRecord>> DecodeErrorChainParam(std::string_view value) {
  std::vector<uint8_t> bytes;
  if (!DecodeBase64Url(value, bytes)) return std::nullopt;
  return Common::DeserializeErrorChain(bytes);
}

std::optional<std::string> DecodeSupplementParam(std::string_view value) {
  std::vector<uint8_t> bytes;
  if (!DecodeBase64Url(value, bytes) || bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // Joins two bytes into a UTF-16 unit, low byte first: 0x41 0x00 gives 0x0041, the letter A.
    // The even length tested above keeps i + 1 in range.
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return Common::ToUtf8(std::u16string_view(units));
}

std::string_view ParamName(uint32_t key) {
  switch (key) {
    case kParamKernelRelease: return "kernel release";
    case kParamLang: return "LANG";
    case kParamProduct: return "product";
    case kParamProductExtra: return "product extra text";
    case kParamVersion: return "version";
    case kParamBuild: return "build";
    case kParamProductNumber: return "product number";
    case kParamErrorChain: return "error chain";
    case kParamLoadIdentifier: return "load identifier";
    case kParamCodeChain: return "code chain";
    case kParamLocationIds: return "location ids";
    case kParamLogMarker: return "log marker";
    case kParamSupplement: return "supplement";
    case kParamAutomatic: return "automatic report";
    // An unknown key gives an empty view, so callers can tell it from a named one and show the
    // number instead.
    default: return {};
  }
}

}  // namespace Brisko
