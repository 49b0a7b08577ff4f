// The registry's Base64 for byte values: the standard alphabet with "=" padding and no
// line breaks when written; when read, white space is skipped anywhere, and padding
// must be complete and followed by nothing but white space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Common::Registry {

std::u16string Base64Encode(const std::vector<uint8_t>& bytes);

// Replaces out with the decoded bytes and returns true, or returns false and leaves
// out as it was.
bool Base64Decode(std::u16string_view text, std::vector<uint8_t>& out);

}  // namespace Common::Registry
