// Base64 with the URL-safe alphabet ("-" and "_" for "+" and "/"), padding kept: the
// form of the link token and of query parameters 11 and 19.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Brisko {

// Characters in the base64url text of size bytes.
constexpr size_t Base64UrlLength(size_t size) { return (size + 2) / 3 * 4; }

// Writes the Base64UrlLength(size) characters of the bytes at in to out. The bytes may
// lie apart from out, or inside out's own room no earlier than out + Base64UrlLength(size)
// - size (so ending where the text ends): every byte is read before a character lands on it.
void WriteBase64Url(const uint8_t* in, size_t size, char* out);

// Appends the base64url text of size bytes.
void AppendBase64Url(std::string& out, const void* data, size_t size);
std::string EncodeBase64Url(const void* data, size_t size);

// Strict reading: whole groups of four characters of the URL-safe alphabet, "=" only as
// padding of the last group, and no stray bits in the last character. Anything else
// (including "+" and "/") is refused and leaves bytes empty. The output is at most three
// quarters of the text, so the text's length is the bound.
bool DecodeBase64Url(std::string_view text, std::vector<uint8_t>& bytes);

// Where a text that DecodeBase64Url refuses goes wrong first: the offset of the first
// character that is neither of the alphabet nor final padding, or npos when every
// character may stand where it is (then the length or the last group's bits are wrong).
size_t FirstMisplacedBase64UrlChar(std::string_view text);

}  // namespace Brisko
