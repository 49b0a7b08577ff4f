// The link token: the query text encrypted with AES-128 under the query key, the MD5 of
// the ciphertext appended, all in base64url; and the link base put in front of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Brisko {

// A token's bytes: whole AES blocks of the zero-padded query text, then the digest.
inline constexpr size_t kTokenBlock = 16;
inline constexpr size_t kTokenDigest = 16;

// Writes the kTokenDigest bytes of MD5 over the ciphertext to digest; false only when
// OpenSSL is short of memory.
bool TokenDigest(const uint8_t* ciphertext, size_t length, uint8_t* digest);

// Replaces text by its token; an empty text stays empty.
void EncodeQuery(std::string& text);

// Puts the knowledge-base address of the current catalogue before a non-empty token.
void PrependLinkBase(std::string& text);

}  // namespace Brisko
