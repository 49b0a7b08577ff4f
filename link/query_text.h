// The plain query text: parameters written as key="value"; one after the other, and the
// number forms their values use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Brisko {

// Appends key="value"; with the value's bytes unchanged, or nothing when value is empty.
void AppendParam(std::string& text, uint32_t key, std::string_view value);

// Shortest decimal text of value.
std::string DecimalText(uint32_t value);
// "0x" and 8 upper-case digits.
void AppendHex32(std::string& text, uint32_t value);
// "0x" and 16 upper-case digits.
void AppendHex64(std::string& text, uint64_t value);

}  // namespace Brisko
