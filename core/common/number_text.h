// Number text routines shared by the query text, HTTP and registry code: decimal and
// hexadecimal writers into a caller's buffer, and a forgiving unsigned parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Common {

// Flags of FormatDecimal32.
inline constexpr unsigned kDecimalSpacePad = 1;   // leading zeros as spaces, right-aligned in ten
inline constexpr unsigned kDecimalLeftAlign = 2;  // ten spaces first, digits from the start
// Flag of both writers: a terminating zero follows the last character written.
inline constexpr unsigned kNumberTerminate = 4;
// Flags of FormatHex.
inline constexpr unsigned kHexUpperMarks = 16;  // "0X" and "H" instead of "0x" and "h"
inline constexpr unsigned kHexPrefix = 32;      // "0x" before the digits
inline constexpr unsigned kHexSuffix = 64;      // "h" after the digits ("0" before them without kHexPrefix)

// Room that any call of the writers below needs, terminator included.
inline constexpr size_t kNumberTextCapacity = 21;

// Writes value in decimal (at most ten digits) and returns the number of characters up
// to and including the last digit; the terminator, if asked for, is not counted.
// out needs room for 11 characters.
size_t FormatDecimal32(uint32_t value, char* out, unsigned flags);

// Writes 2, 4, 8 or 16 upper-case hexadecimal digits, most significant first, with the
// marks the flags ask for; returns the characters written without the terminator.
size_t FormatHex(uint8_t value, char* out, unsigned flags);
size_t FormatHex(uint16_t value, char* out, unsigned flags);
size_t FormatHex(uint32_t value, char* out, unsigned flags);
size_t FormatHex(uint64_t value, char* out, unsigned flags);
size_t FormatHex(uint8_t value, char16_t* out, unsigned flags);
size_t FormatHex(uint16_t value, char16_t* out, unsigned flags);
size_t FormatHex(uint32_t value, char16_t* out, unsigned flags);

// Reads an unsigned number in radix 2 to 36. With radix 10 the text may also be
// hexadecimal as "0x1F" or "1Fh". Leading and trailing spaces are allowed, nothing
// else around the digits. On failure value holds what was read so far.
bool ParseUnsigned(std::string_view text, unsigned radix, uint64_t& value);
bool ParseUnsigned(std::u16string_view text, unsigned radix, uint64_t& value);

}  // namespace Common
