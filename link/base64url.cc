// The base64url writer and its strict reader.
#include "link/base64url.h"

#include <algorithm>
#include <array>

namespace Brisko {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<uint8_t, 256> MakeReverse() {
  std::array<uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 256> kReverse = MakeReverse();

}  // namespace

void AppendBase64Url(std::string& out, const void* data, size_t size) {
  const auto* in = static_cast<const uint8_t*>(data);
  const size_t start = out.size();
  out.resize(start + (size + 2) / 3 * 4);
  char* p = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t group = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    *p++ = kAlphabet[group >> 18];
    *p++ = kAlphabet[(group >> 12) & 63];
    *p++ = kAlphabet[(group >> 6) & 63];
    *p++ = kAlphabet[group & 63];
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const uint32_t group = uint32_t{in[i]} << 16 | (two ? uint32_t{in[i + 1]} << 8 : 0);
    *p++ = kAlphabet[group >> 18];
    *p++ = kAlphabet[(group >> 12) & 63];
    *p++ = two ? kAlphabet[(group >> 6) & 63] : '=';
    *p++ = '=';
  }
}

std::string EncodeBase64Url(const void* data, size_t size) {
  std::string out;
  AppendBase64Url(out, data, size);
  return out;
}

bool DecodeBase64Url(std::string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const size_t dataChars = text.size() - padding;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  size_t pending = 0;
  for (size_t i = 0; i < dataChars; ++i) {
    const uint8_t v = kReverse[static_cast<uint8_t>(text[i])];
    if (v == kNotInAlphabet) return false;
    bits = bits << 6 | v;
    if (++pending == 4) {
      out.push_back(static_cast<uint8_t>(bits >> 16));
      out.push_back(static_cast<uint8_t>(bits >> 8));
      out.push_back(static_cast<uint8_t>(bits));
      bits = 0;
      pending = 0;
    }
  }
  // A padded group carries 8 or 16 bits in 12 or 18; the rest must be zero so that each
  // byte sequence has exactly one text.
  if (padding == 2) {
    if ((bits & 0xF) != 0) return false;
    out.push_back(static_cast<uint8_t>(bits >> 4));
  } else if (padding == 1) {
    if ((bits & 0x3) != 0) return false;
    out.push_back(static_cast<uint8_t>(bits >> 10));
    out.push_back(static_cast<uint8_t>(bits >> 2));
  }
  bytes = std::move(out);
  return true;
}

size_t FirstMisplacedBase64UrlChar(std::string_view text) {
  const size_t padding = text.size() - std::min(text.size(), text.find_last_not_of('=') + 1);
  const size_t dataChars = text.size() - std::min<size_t>(padding, 2);
  for (size_t i = 0; i < dataChars; ++i) {
    if (kReverse[static_cast<uint8_t>(text[i])] == kNotInAlphabet) return i;
  }
  return std::string_view::npos;
}

}  // namespace Brisko
