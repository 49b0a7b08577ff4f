// Strict Base64 of registry byte values.
#include "core/common/registry/linux/registry_base64.h"

namespace Common::Registry {
namespace {

// Converts bytes to Base64 text and back, three bytes to four characters through a 24-bit group.
// The encoder indexes this table with 6-bit slices; SextetOf inverts it by ranges, so the two must
// change together. The decoder fills groups until the first "=", which then decides how the open
// group ends.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, or -1.
int SextetOf(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

bool IsSkippedSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

}  // namespace

std::u16string Base64Encode(const std::vector<uint8_t>& bytes) {
  std::u16string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero bits: the single byte 0x4D gives "TQ==".
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= uint32_t{bytes[i + 1]} << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? char16_t(kAlphabet[(group >> 6) & 63]) : u'=';
    text += u'=';
  }
  return text;
}

bool Base64Decode(std::u16string_view text, std::vector<uint8_t>& out) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int count = 0;  // characters in the open group
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c > 127) return false;
    if (IsSkippedSpace(c)) continue;
    if (c == u'=') break;
    const int sextet = SextetOf(c);
    if (sextet < 0) return false;
    group = group << 6 | uint32_t(sextet);
    if (++count == 4) {
      bytes.push_back(uint8_t(group >> 16));
      bytes.push_back(uint8_t(group >> 8));
      bytes.push_back(uint8_t(group));
      group = 0;
      count = 0;
    }
  }
  if (i < text.size()) {  // stopped at the first "="
    if (count == 2) {
      ++i;
      while (i < text.size() && IsSkippedSpace(text[i])) ++i;
      if (i == text.size() || text[i] != u'=') return false;
      // Two characters hold 12 bits, the upper 8 being the byte: "TQ" gives 19 << 6 | 16 = 1232,
      // and 1232 >> 4 = 77.
      bytes.push_back(uint8_t(group >> 4));
    } else if (count == 3) {
      // Three characters hold 18 bits: two bytes above 2 spare bits.
      bytes.push_back(uint8_t(group >> 10));
      bytes.push_back(uint8_t(group >> 2));
    } else {
      // Zero or one open character makes no byte, so "=" after a complete group fails too.
      return false;
    }
    for (++i; i < text.size(); ++i) {
      if (!IsSkippedSpace(text[i])) return false;
    }
  } else if (count != 0) {
    // Unpadded text fails here; empty or all-space text has count 0 and decodes to no bytes.
    return false;
  }
  // Assigned only now, so every failure above leaves out unchanged.
  out = std::move(bytes);
  return true;
}

}  // namespace Common::Registry
