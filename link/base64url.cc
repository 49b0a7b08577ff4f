// The base64url writer (32 characters per step with AVX2, two per table lookup otherwise)
// and its strict reader.
#include "link/base64url.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The two characters of every 12-bit half of a three-byte group.
constexpr std::array<std::array<char, 2>, 4096> MakePairs() {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return pairs;
}
constexpr std::array<std::array<char, 2>, 4096> kPairs = MakePairs();

#if defined(__x86_64__)
bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// 24 bytes a step become 32 characters, twelve bytes in each 128-bit lane (loaded as two
// overlapping halves, so a step runs while 28 bytes remain): the bytes are spread so that
// each 32-bit element holds one group, the four 6-bit values are moved into bytes of their
// own by two multiplications, and a 16-entry table gives each range of values (A-Z, a-z,
// 0-9, "-", "_") the offset to its character. Returns how many bytes it encoded, a
// multiple of three.
__attribute__((target("avx2"))) size_t WriteGroupsAvx2(const uint8_t* in, size_t size, char* out) {
  const __m256i spread =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m256i offsets = _mm256_broadcastsi128_si256(_mm_setr_epi8(
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '-' - 62, '_' - 63, 'A', 0, 0));
  size_t done = 0;
  for (; done + 28 <= size; done += 24) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    const __m256i bytes = _mm256_shuffle_epi8(both, spread);
    const __m256i high =
        _mm256_mulhi_epu16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i low =
        _mm256_mullo_epi16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(high, low);
    // 0 for A-Z (made 13 below), 0 for a-z, 1 to 10 for digits, 11 and 12 for - and _.
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i chars = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), values);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done / 3 * 4), chars);
  }
  return done;
}
#endif

}  // namespace

void WriteBase64Url(const uint8_t* in, size_t size, char* out) {
  size_t i = 0;
#if defined(__x86_64__)
  if (HasAvx2()) {
    i = WriteGroupsAvx2(in, size, out);
    out += i / 3 * 4;
  }
#endif
  // Two groups a step from one 8-byte load, while eight bytes remain; then one group a
  // step. Each step reads its bytes before it writes its characters.
  for (; i + 8 <= size; i += 6) {
    uint64_t loaded;
    std::memcpy(&loaded, in + i, 8);
    const uint64_t groups = __builtin_bswap64(loaded) >> 16;  // the six bytes, first one highest
    char chars[8];
    std::memcpy(chars, kPairs[groups >> 36].data(), 2);
    std::memcpy(chars + 2, kPairs[(groups >> 24) & 0xFFF].data(), 2);
    std::memcpy(chars + 4, kPairs[(groups >> 12) & 0xFFF].data(), 2);
    std::memcpy(chars + 6, kPairs[groups & 0xFFF].data(), 2);
    std::memcpy(out, chars, 8);
    out += 8;
  }
  for (; i + 3 <= size; i += 3) {
    const uint32_t group = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    std::memcpy(out, kPairs[group >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[group & 0xFFF].data(), 2);
    out += 4;
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const uint32_t group = uint32_t{in[i]} << 16 | (two ? uint32_t{in[i + 1]} << 8 : 0);
    std::memcpy(out, kPairs[group >> 12].data(), 2);
    out[2] = two ? kAlphabet[(group >> 6) & 63] : '=';
    out[3] = '=';
  }
}

void AppendBase64Url(std::string& out, const void* data, size_t size) {
  const size_t start = out.size();
  out.resize(start + Base64UrlLength(size));
  WriteBase64Url(static_cast<const uint8_t*>(data), size, out.data() + start);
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
