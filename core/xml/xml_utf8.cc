// UTF-8 decoding for the XML readers.
#include "core/xml/xml_utf8.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "core/xml/xml_byte_gather.h"

namespace Common {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid sequence at p (at most end - p bytes), or 0 when invalid.
size_t StrictSequence(const unsigned char* p, const unsigned char* end, uint32_t& cp) {
  const unsigned char b = p[0];
  const size_t left = static_cast<size_t>(end - p);
  if (b < 0x80) {
    cp = b;
    return (b >= 0x20 || b == 0x09 || b == 0x0A || b == 0x0D) ? 1 : 0;
  }
  if (b < 0xC2) return 0;
  if (b < 0xE0) {
    if (left < 2 || !IsContinuation(p[1])) return 0;
    cp = (uint32_t{b} & 0x1F) << 6 | (p[1] & 0x3F);
    return 2;
  }
  if (b < 0xF0) {
    if (left < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) return 0;
    cp = (uint32_t{b} & 0x0F) << 12 | uint32_t{p[1] & 0x3Fu} << 6 | (p[2] & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000) || cp == 0xFFFE || cp == 0xFFFF) return 0;
    return 3;
  }
  if (b < 0xF5) {
    if (left < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3])) {
      return 0;
    }
    cp = (uint32_t{b} & 0x07) << 18 | uint32_t{p[1] & 0x3Fu} << 12 |
         uint32_t{p[2] & 0x3Fu} << 6 | (p[3] & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// Widens the bytes from p on while they are above floor and below 0x80 (as signed
// bytes, those from 0x80 up are below any floor), 16 at a time while 16 are left;
// returns how many it widened. Each block is stored whole, so to must have room for
// 16 units whenever 16 bytes are left: the units past the count are overwritten later.
size_t WidenAsciiBlocks(const unsigned char* p, const unsigned char* end, char16_t* to, char floor) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowest = _mm_set1_epi8(floor);
  size_t done = 0;
  while (end - (p + done) >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), _mm_unpacklo_epi8(x, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done + 8), _mm_unpackhi_epi8(x, zero));
    const unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(x, lowest)));
    if (plain != 0xFFFF) return done + static_cast<size_t>(__builtin_ctz(~plain));
    done += 16;
  }
  return done;
}

// Keeps the units (both bytes of each) whose flag is set; counts bytes, two a unit.
constexpr XmlByteGather kLaneGather =
    MakeXmlByteGather([](unsigned kept, int byte) { return (kept >> (byte / 2) & 1) != 0; });

// Decodes blocks of 16 bytes made of ASCII letters and well-formed two-byte sequences,
// as most Latin prose is, while more than 16 bytes are left. Strict decoding takes
// neither control characters nor overlong sequences (0xC0, 0xC1) in a block, lenient
// decoding no zero byte. Stops before a block that holds anything else; to has room
// for a unit per byte. Every block moves on by 16 bytes, whatever it holds, so that
// the next block's load never waits for this one's result: a sequence that starts in
// the last byte is decoded with the block, and its second byte skipped in the next.
template <bool kStrict>
__attribute__((target("ssse3"))) void DecodeTwoByteBlocks(const unsigned char*& from, const unsigned char* end,
                                                          char16_t*& into) {
  // Kept in registers: the stores below could alias the caller's pointers.
  const unsigned char* p = from;
  char16_t* to = into;
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowestPlain = _mm_set1_epi8(kStrict ? 0x20 : 0x01);
  const __m128i overlongMask = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i leadMask = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i continuationMask = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i continuation = _mm_set1_epi8(static_cast<char>(0x80));
  const auto lanes = [](unsigned mask) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneGather.shuffle[mask]));
  };
  const auto decode = [](__m128i bytes, __m128i following, __m128i isLead) {
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0x1F)), 6),
                                     _mm_and_si128(following, _mm_set1_epi16(0x3F)));
    return _mm_or_si128(_mm_and_si128(isLead, two), _mm_andnot_si128(isLead, bytes));
  };
  // 1 when the block's first byte ends the sequence that the last block decoded.
  unsigned carried = 0;
  while (end - p > 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x));
    // As signed bytes, those from 0x80 up are below any ASCII letter too.
    unsigned refused = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(x, lowestPlain))) & ~high;
    if constexpr (kStrict) {
      refused |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, overlongMask), lead)));
    }
    // ASCII blocks take the same steps: a branch between them would be mispredicted
    // all along a text that mixes them.
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i leadBytes = _mm_cmpeq_epi8(_mm_and_si128(x, leadMask), lead);
    const unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(leadBytes));
    const unsigned continuations = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, continuationMask), continuation)));
    const unsigned nextIsContinuation = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(next, continuationMask), continuation)));
    // Every lead byte is followed by a continuation byte and every continuation byte
    // follows a lead byte; nothing else is above ASCII.
    if (refused != 0 || (leads | continuations) != high ||
        continuations != (((leads << 1) & 0xFFFF) | carried) || (leads & ~nextIsContinuation) != 0) {
      break;
    }
    const __m128i low = decode(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(next, zero),
                               _mm_unpacklo_epi8(leadBytes, leadBytes));
    const __m128i upper = decode(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(next, zero),
                                 _mm_unpackhi_epi8(leadBytes, leadBytes));
    // Continuation bytes give no unit of their own.
    const unsigned keep = ~continuations & 0xFFFF;
    const size_t lowUnits = kLaneGather.count[keep & 0xFF] / 2;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(low, lanes(keep & 0xFF)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + lowUnits), _mm_shuffle_epi8(upper, lanes(keep >> 8)));
    p += 16;
    to += lowUnits + kLaneGather.count[keep >> 8] / 2;
    carried = leads >> 15;
  }
  from = p + carried;
  into = to;
}

__attribute__((target("avx2"))) inline __m256i WideKeptLanes(unsigned first, unsigned second) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kLaneGather.shuffle[first]))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneGather.shuffle[second])), 1);
}

__attribute__((target("avx2"))) inline __m256i DecodeWideUnits(__m256i bytes, __m256i following,
                                                               __m256i isLead) {
  const __m256i two = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(bytes, _mm256_set1_epi16(0x1F)), 6),
                                      _mm256_and_si256(following, _mm256_set1_epi16(0x3F)));
  return _mm256_or_si256(_mm256_and_si256(isLead, two), _mm256_andnot_si256(isLead, bytes));
}

// The check of a block of 32 bytes x (next: the same bytes one on) for the wider
// decoders: whether it holds only ASCII and two-byte letters, with carried telling that
// its first byte ends the last block's letter. Gives the bytes that lead a letter, as a
// mask and as a register, and those that continue one.
struct WideLetterBlock {
  bool accepted;
  uint32_t leads;
  uint32_t continuations;
  __m256i leadBytes;
};
template <bool kStrict>
__attribute__((target("avx2"))) inline WideLetterBlock CheckWideLetterBlock(__m256i x, __m256i next,
                                                                            uint32_t carried) {
  const __m256i lowestPlain = _mm256_set1_epi8(kStrict ? 0x20 : 0x01);
  const __m256i lead = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i continuationMask = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i continuation = _mm256_set1_epi8(static_cast<char>(0x80));
  const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(x));
  uint32_t refused = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(lowestPlain, x))) & ~high;
  if constexpr (kStrict) {
    const __m256i overlongMask = _mm256_set1_epi8(static_cast<char>(0xFE));
    refused |= static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(x, overlongMask), lead)));
  }
  const __m256i leadBytes = _mm256_cmpeq_epi8(_mm256_and_si256(x, _mm256_set1_epi8(static_cast<char>(0xE0))), lead);
  const uint32_t leads = static_cast<uint32_t>(_mm256_movemask_epi8(leadBytes));
  const uint32_t continuations = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(x, continuationMask), continuation)));
  const uint32_t nextIsContinuation = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(next, continuationMask), continuation)));
  const bool accepted = refused == 0 && (leads | continuations) == high &&
                        continuations == ((leads << 1) | carried) && (leads & ~nextIsContinuation) == 0;
  return {accepted, leads, continuations, leadBytes};
}

// The same for blocks of 32 bytes, while more than 32 are left, on processors with
// 256-bit registers; each half of a register's 16 units is kept apart as above.
template <bool kStrict>
__attribute__((target("avx2"))) void DecodeTwoByteWideBlocks(const unsigned char*& from, const unsigned char* end,
                                                             char16_t*& into) {
  const unsigned char* p = from;
  char16_t* to = into;
  const __m256i zero = _mm256_setzero_si256();
  uint32_t carried = 0;
  while (end - p > 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const auto [accepted, leads, continuations, leadBytes] = CheckWideLetterBlock<kStrict>(x, next, carried);
    if (!accepted) break;
    // In-lane unpacking: low holds bytes 0-7 and 16-23, upper bytes 8-15 and 24-31.
    const __m256i low = DecodeWideUnits(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(next, zero),
                                        _mm256_unpacklo_epi8(leadBytes, leadBytes));
    const __m256i upper = DecodeWideUnits(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(next, zero),
                                          _mm256_unpackhi_epi8(leadBytes, leadBytes));
    const uint32_t keep = ~continuations;
    const unsigned k0 = keep & 0xFF, k1 = keep >> 8 & 0xFF, k2 = keep >> 16 & 0xFF, k3 = keep >> 24;
    const __m256i lowUnits = _mm256_shuffle_epi8(low, WideKeptLanes(k0, k2));
    const __m256i upperUnits = _mm256_shuffle_epi8(upper, WideKeptLanes(k1, k3));
    const size_t n0 = kLaneGather.count[k0] / 2;
    const size_t n1 = kLaneGather.count[k1] / 2;
    const size_t n2 = kLaneGather.count[k2] / 2;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(lowUnits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n0), _mm256_castsi256_si128(upperUnits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n0 + n1), _mm256_extracti128_si256(lowUnits, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n0 + n1 + n2), _mm256_extracti128_si256(upperUnits, 1));
    p += 32;
    to += n0 + n1 + n2 + kLaneGather.count[k3] / 2;
    carried = leads >> 31;
  }
  from = p + carried;
  into = to;
}

// Whether the processor has the 256-bit registers of the wider block decoder.
const bool kWideRegisters = kXmlByteShuffles && __builtin_cpu_supports("avx2");

// Whether it has 512-bit registers with masks and the compress step of the lenient
// block decoder below.
const bool kCompressRegisters = kWideRegisters && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");

// The lenient decoder's blocks of 64 bytes on such processors: each block is checked as
// above in one register, widened to 32 units per half, and the units of continuation
// bytes are dropped in one step, so that no lane tables are needed.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi2"))) void DecodeLenientCompressBlocks(
    const unsigned char*& from, const unsigned char* end, char16_t*& into) {
  const unsigned char* p = from;
  char16_t* to = into;
  const __m512i leadMask = _mm512_set1_epi8(static_cast<char>(0xE0));
  const __m512i continuationMask = _mm512_set1_epi8(static_cast<char>(0xC0));
  const __m512i continuation = _mm512_set1_epi8(static_cast<char>(0x80));
  uint64_t carried = 0;
  while (end - p > 64) {
    const __m512i x = _mm512_loadu_si512(p);
    const __m512i next = _mm512_loadu_si512(p + 1);
    // ASCII but zero, leads of two-byte letters, and the continuation of each lead.
    const uint64_t high = _mm512_movepi8_mask(x);
    const uint64_t zeros = _mm512_testn_epi8_mask(x, x);
    const uint64_t leads = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, leadMask), continuationMask);
    const uint64_t continuations = _mm512_cmpeq_epi8_mask(_mm512_and_si512(x, continuationMask), continuation);
    const uint64_t nextIsContinuation =
        _mm512_cmpeq_epi8_mask(_mm512_and_si512(next, continuationMask), continuation);
    if (zeros != 0 || (leads | continuations) != high || continuations != ((leads << 1) | carried) ||
        (leads & ~nextIsContinuation) != 0) {
      break;
    }
    for (int half = 0; half < 2; ++half) {
      const unsigned char* at = p + 32 * half;
      const __m512i bytes = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
      const __m512i following = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)));
      const __m512i two = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(bytes, _mm512_set1_epi16(0x1F)), 6),
                                          _mm512_and_si512(following, _mm512_set1_epi16(0x3F)));
      const auto halfLeads = static_cast<uint32_t>(leads >> (32 * half));
      const auto halfContinuations = static_cast<uint32_t>(continuations >> (32 * half));
      const __m512i units = _mm512_mask_mov_epi16(bytes, halfLeads, two);
      // Room for 32 units is there: more than 64 bytes are left, each worth a unit.
      _mm512_storeu_si512(to, _mm512_maskz_compress_epi16(~halfContinuations, units));
      to += 32 - __builtin_popcount(halfContinuations);
    }
    p += 64;
    carried = leads >> 63;
  }
  from = p + carried;
  into = to;
}

// Decodes the blocks of ASCII and two-byte letters from p on, the widest first. A
// block that fails is not tried again before nextTry, 16 bytes on: in a text of longer
// sequences every letter would otherwise cost two failed blocks.
template <bool kStrict>
void DecodeLetterBlocks(const unsigned char*& p, const unsigned char* end, char16_t*& to,
                        const unsigned char*& nextTry) {
  if (p < nextTry) return;
  const unsigned char* before = p;
  if constexpr (!kStrict) {
    if (kCompressRegisters && end - p > 64) DecodeLenientCompressBlocks(p, end, to);
  }
  if (kWideRegisters && end - p > 32) DecodeTwoByteWideBlocks<kStrict>(p, end, to);
  if (kXmlByteShuffles && end - p > 16) DecodeTwoByteBlocks<kStrict>(p, end, to);
  if (p == before) nextTry = p + 16;
}

}  // namespace

size_t AppendStrictUtf8(XmlText& out, std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  const auto* p = begin;
  // ASCII runs are widened in one go; only multi-byte sequences are decoded singly.
  const size_t base = out.size();
  out.resize(base + bytes.size());
  char16_t* to = out.data() + base;
  const unsigned char* nextTry = p;
  while (p < end) {
    // Prose: blocks of letters and the ASCII around them in one step each.
    DecodeLetterBlocks<true>(p, end, to, nextTry);
    const size_t widened = WidenAsciiBlocks(p, end, to, 0x1F);
    p += widened;
    to += widened;
    // Short texts and the tails of long ones: plain bytes one by one, without asking
    // for a block again.
    while (p < end && *p >= 0x20 && *p < 0x80) *to++ = *p++;
    if (p == end) break;
    uint32_t cp = 0;
    const size_t length = StrictSequence(p, end, cp);
    if (length == 0) {
      out.resize(static_cast<size_t>(to - out.data()));
      return static_cast<size_t>(p - begin);
    }
    p += length;
    // Written in place, as the text was sized for it above.
    if (cp < 0x10000) {
      *to++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *to++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  out.resize(static_cast<size_t>(to - out.data()));
  return std::string_view::npos;
}

namespace {

// Decodes binary text bytes from p to end into to, which has room for end - p units.
// Stops at a zero byte, or, when more bytes of the text follow (last false), before a
// sequence that runs past end.
struct LenientRun {
  const unsigned char* stop;
  char16_t* to;
  bool zero;
};

LenientRun DecodeLenient(const unsigned char* p, const unsigned char* end, char16_t* to, bool last) {
  const unsigned char* nextTry = p;
  while (p < end) {
    DecodeLetterBlocks<false>(p, end, to, nextTry);
    const size_t widened = WidenAsciiBlocks(p, end, to, 0x00);
    p += widened;
    to += widened;
    const size_t left = static_cast<size_t>(end - p);
    if (left == 0 || (left >= 4 && WidenShortAscii(p, left, to))) return {end, to + left, false};
    const unsigned char b = *p;
    if (b == 0) return {p, to, true};
    if (b < 0x80) {
      // The rest of a short text, or ASCII up to the next letter beyond it.
      do *to++ = *p++;
      while (p < end && *p != 0 && *p < 0x80);
      continue;
    }
    // Two-byte letters, common in prose, without the general loop.
    if (b >= 0xC0 && b < 0xE0 && end - p > 1 && IsContinuation(p[1])) {
      *to++ = static_cast<char16_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
      p += 2;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = b;
    if (b >= 0xC0 && b < 0xE0) extra = 1, cp = b & 0x1F;
    else if (b >= 0xE0 && b < 0xF0) extra = 2, cp = b & 0x0F;
    else if (b >= 0xF0 && b < 0xF8) extra = 3, cp = b & 0x07;
    else extra = SIZE_MAX;
    if (!last && extra != SIZE_MAX && static_cast<size_t>(end - p) <= extra) break;
    bool valid = extra != SIZE_MAX && static_cast<size_t>(end - p) > extra;
    for (size_t k = 1; valid && k <= extra; ++k) {
      if (!IsContinuation(p[k])) valid = false;
      else cp = cp << 6 | (p[k] & 0x3F);
    }
    if (valid && extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) valid = false;
    if (!valid) {
      *to++ = u'\uFFFD';
      ++p;
      continue;
    }
    if (cp < 0x10000) {
      *to++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *to++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    p += extra + 1;
  }
  return {p, to, false};
}

}  // namespace

bool WidenOtherPlainAscii(std::string_view bytes, char16_t* to) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  // Whole blocks first; a block that holds anything else stops there, and the checks
  // below refuse its byte.
  const size_t widened = WidenAsciiBlocks(p, p + bytes.size(), to, 0x00);
  const size_t left = bytes.size() - widened;
  p += widened;
  to += widened;
  if (left >= 4) return WidenShortAscii(p, left, to);
  for (size_t i = 0; i < left; ++i) {
    if (p[i] == 0 || p[i] >= 0x80) return false;
    to[i] = p[i];
  }
  return true;
}

void DecodeBinaryXmlText(std::string_view bytes, std::u16string& out) {
  // No byte gives more than one unit (a 4-byte sequence gives two), so the text is
  // sized once and written in place.
  out.resize(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const LenientRun run = DecodeLenient(p, p + bytes.size(), out.data(), true);
  out.resize(static_cast<size_t>(run.to - out.data()));
}

size_t BinaryXmlTextDecoder::Append(std::string_view piece, bool last, XmlText& out) {
  if (ended_ || piece.empty()) return piece.size();
  const size_t base = out.size();
  out.resize(base + piece.size());
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const LenientRun run = DecodeLenient(p, p + piece.size(), out.data() + base, last);
  out.resize(static_cast<size_t>(run.to - out.data()));
  if (!run.zero) return static_cast<size_t>(run.stop - p);
  ended_ = true;
  return piece.size();
}

}  // namespace Common
