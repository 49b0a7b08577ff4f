// Conversions between the library's 16-bit texts and UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Common {

// The UTF-8 form of one code point (up to U+10FFFF; a surrogate as a 3-byte form).
void AppendCodePoint(std::string& out, uint32_t codePoint);

// One code point as 16-bit units (a surrogate pair above U+FFFF).
void AppendUnits(std::u16string& out, uint32_t codePoint);

// Surrogate pairs become one 4-byte sequence, a lone surrogate a 3-byte sequence;
// conversion stops at the first zero unit.
void AppendUtf8(std::string& out, std::u16string_view text);
std::string ToUtf8(std::u16string_view text);
std::string ToUtf8(const char16_t* text);

// Decodes UTF-8; an invalid byte becomes U+FFFD.
std::u16string FromUtf8(std::string_view text);

// Each byte widened to one unit of the same value.
std::u16string WidenBytes(std::string_view bytes);

}  // namespace Common
