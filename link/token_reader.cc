// Token reading: the reverse of the library's encoded link.
#include "link/token_reader.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <new>

#include "core/common/utf.h"
#include "link/base64url.h"
#include "link/token_format.h"

namespace Brisko {
namespace {

// True when an OpenSSL step did not finish: a refusal becomes the reader's message naming
// what was refused, memory exhaustion is thrown.
bool StepFailed(TokenCrypto result, std::string_view what, std::string& error) {
  if (result == TokenCrypto::kOutOfMemory) throw std::bad_alloc();
  if (result == TokenCrypto::kRefused) error = "OpenSSL refused " + std::string(what);
  return result != TokenCrypto::kDone;
}

// Why the strict reader refused the token, naming the first misplaced character.
std::string Base64UrlProblem(std::string_view token) {
  const size_t at = FirstMisplacedBase64UrlChar(token);
  if (at != std::string_view::npos) {
    const auto c = static_cast<unsigned char>(token[at]);
    char shown[8];
    if (c > ' ' && c < 0x7F) {
      std::snprintf(shown, sizeof shown, "'%c'", c);
    } else {
      std::snprintf(shown, sizeof shown, "0x%02X", c);
    }
    return "the token is not valid base64url text: character " + std::string(shown) + " at position " +
           std::to_string(at + 1) + (c == '=' ? " is padding before the end" : " is not in its alphabet") +
           " (A-Z, a-z, 0-9, '-', '_', and '=' only at the end)";
  }
  if (token.size() % 4 != 0) {
    return "the token is not valid base64url text: its " + std::to_string(token.size()) +
           " characters are not whole groups of four (is it cut short?)";
  }
  return "the token is not valid base64url text: its last group has bits set that no byte fills";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal key at text[pos...] followed by '="'; on success pos is past the quote.
bool ReadKey(std::string_view text, size_t& pos, uint32_t& key) {
  size_t p = pos;
  uint64_t value = 0;
  while (p < text.size() && IsDigit(text[p])) {
    value = value * 10 + static_cast<uint64_t>(text[p] - '0');
    if (value > UINT32_MAX) return false;
    ++p;
  }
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
  for (size_t end = text.find("\";", from); end != std::string_view::npos; end = text.find("\";", end + 1)) {
    size_t next = end + 2;
    uint32_t ignored;
    if (next == text.size() || ReadKey(text, next, ignored)) return end;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view TokenFromLink(std::string_view linkOrToken) {
  // A pasted link often comes with a line break or spaces around it, and a link copied from
  // a browser may keep a query string or fragment that the server never sees.
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const size_t first = linkOrToken.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  std::string_view link = linkOrToken.substr(first, linkOrToken.find_last_not_of(kBlank) - first + 1);
  link = link.substr(0, link.find_first_of("?#"));
  const size_t slash = link.rfind('/');
  return slash == std::string_view::npos ? link : link.substr(slash + 1);
}

DecryptedToken DecryptToken(std::string_view token, std::span<const uint8_t, 16> key) {
  DecryptedToken result;
  if (token.empty()) {
    result.error = "the token is empty";
    return result;
  }
  if (token.size() > kMaxTokenLength) {
    result.error = "the token is longer than " + std::to_string(kMaxTokenLength) + " characters";
    return result;
  }
  std::vector<uint8_t> bytes;
  if (!DecodeBase64Url(token, bytes)) {
    result.error = Base64UrlProblem(token);
    return result;
  }
  if (bytes.size() < kTokenBlock + kTokenDigest || bytes.size() % kTokenBlock != 0) {
    result.error = "the token holds " + std::to_string(bytes.size()) +
                   " bytes; a token is whole 16-byte blocks and a 16-byte digest (at least 32 bytes)";
    return result;
  }
  std::span<uint8_t> ciphertext = std::span(bytes).first(bytes.size() - kTokenDigest);
  uint8_t expected[kTokenDigest];
  if (StepFailed(TokenDigest(ciphertext, expected), "MD5, which checks the token's digest", result.error)) {
    return result;
  }
  if (CRYPTO_memcmp(expected, bytes.data() + ciphertext.size(), kTokenDigest) != 0) {
    result.error = "the token's digest does not match its contents: the token is damaged or incomplete";
    return result;
  }
  if (StepFailed(DecryptTokenBlocks(ciphertext, key), "AES-128-ECB, which decrypts the token", result.error)) {
    return result;
  }
  result.text.assign(ciphertext.begin(), ciphertext.end());
  const size_t end = result.text.find_last_not_of('\0');
  result.text.resize(end == std::string::npos ? 0 : end + 1);
  return result;
}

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
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return Common::ToUtf8(std::u16string_view(units));
}

}  // namespace Brisko
