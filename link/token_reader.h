// Reading a knowledge-base token back: the token inside a pasted link, base64url, digest
// check, AES-128 decryption, the query text's parameters, and the error chain and
// supplement carried inside them. Needs no catalogue: it is the link's format read
// backwards, for tools and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/error_chain.h"

namespace Brisko {

// Longest token accepted, in characters: far above any real report, small enough that a
// pasted file cannot make the reader allocate without bound.
inline constexpr size_t kMaxTokenLength = 4 * 1024 * 1024;

// The token part of a pasted link: blanks and line breaks around it are dropped, then a
// query string ("?...") or fragment ("#...") after it, then everything up to the last
// "/". A bare token comes back as it is.
std::string_view TokenFromLink(std::string_view linkOrToken);

struct DecryptedToken {
  std::string text;   // the query text, trailing zero bytes removed
  std::string error;  // empty on success
};

// Checks the token's length, alphabet and MD5 digest, then decrypts its blocks with the
// 16-byte query key. A character outside the alphabet is named with its position in the
// token (from 1). Throws std::bad_alloc when memory is short; OpenSSL refusing MD5 or AES
// is an error text.
DecryptedToken DecryptToken(std::string_view token, std::span<const uint8_t, 16> key);

struct QueryParam {
  uint32_t key = 0;
  std::string value;
};

struct ParsedQuery {
  std::vector<QueryParam> params;  // in the order of the text
  std::string error;               // empty on success
};

// Splits a query text K="V";K="V";... into its parameters.
ParsedQuery ParseQueryText(std::string_view text);

// Parameter 11: base64url of a serialised chain; null when it is not one.
std::optional<std::vector<Common::ChainRecord>> DecodeErrorChainParam(std::string_view value);

// Parameter 19: base64url of UTF-16LE units; the text as UTF-8, or null when the value is
// not base64url of an even number of bytes.
std::optional<std::string> DecodeSupplementParam(std::string_view value);

}  // namespace Brisko
