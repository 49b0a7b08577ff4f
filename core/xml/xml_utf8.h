// UTF-8 to 16-bit text as the XML readers need it: a strict decoder for text XML
// (only characters XML allows, shortest forms) and the lenient decoder of binary XML.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <string_view>

#include "core/xml/xml_string.h"

namespace Common {

// Appends the decoded bytes to out. Accepts TAB, LF, CR and the code points from blank
// upward except surrogates, U+FFFE and U+FFFF, each in its shortest form. Returns the
// offset of the first byte of an invalid sequence, or npos when all bytes were valid
// (out then holds the whole text; otherwise it holds the text before that byte).
size_t AppendStrictUtf8(XmlText& out, std::string_view bytes);

// Decodes binary XML texts: 2- to 4-byte sequences with correct continuation bytes
// are taken as they are, a 4-byte result outside U+10000..U+10FFFF and any malformed
// byte give U+FFFD for its first byte, and a zero byte ends the text. The text replaces
// the content of out, whose room is reused.
void DecodeBinaryXmlText(std::string_view bytes, std::u16string& out);

// Widens the count bytes at p, 4 to 16 of them, when all are ASCII characters other
// than zero: two loads of half the count or more that overlap in the middle, so that a
// short text costs no loop. False, with nothing written, otherwise. Inline, as most
// values and short texts are this long.
[[gnu::always_inline]] inline bool WidenShortAscii(const unsigned char* p, size_t count, char16_t* to) {
  const __m128i zero = _mm_setzero_si128();
  const size_t half = count >= 8 ? 8 : 4;
  __m128i head, tail;
  if (half == 8) {
    head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + count - 8));
  } else {
    uint32_t first = 0, last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + count - 4, 4);
    head = _mm_cvtsi32_si128(static_cast<int>(first));
    tail = _mm_cvtsi32_si128(static_cast<int>(last));
  }
  // Above zero as signed bytes: neither zero nor from 0x80 up.
  const __m128i both = _mm_unpacklo_epi64(head, tail);
  const unsigned wanted = half == 8 ? 0xFFFF : 0x0F0F;
  if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(both, zero))) & wanted) != wanted) return false;
  if (half == 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(head, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 8), _mm_unpacklo_epi8(tail, zero));
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(head, zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + count - 4), _mm_unpacklo_epi8(tail, zero));
  }
  return true;
}

// WidenPlainAscii for fewer than 4 bytes or more than 16.
bool WidenOtherPlainAscii(std::string_view bytes, char16_t* to);

// Widens bytes into to, which has room for a unit per byte, when all of them are ASCII
// other than zero, as most short texts of binary XML are; these decode to just that.
// False otherwise, with to partly written. Short texts take a few loads, no loop.
inline bool WidenPlainAscii(std::string_view bytes, char16_t* to) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() - 4 <= 12) return WidenShortAscii(p, bytes.size(), to);
  return WidenOtherPlainAscii(bytes, to);
}

// The same decoding for a text that arrives in pieces, appended to a text as they come.
class BinaryXmlTextDecoder {
 public:
  // Appends the decoded piece to out, which needs no room beforehand, and returns how
  // many of its bytes were taken: all of them, unless more of the text follows (last
  // false) and the piece ends within a sequence that the next piece may complete; then
  // up to 3 bytes are left, to come again at the start of the next piece. After a zero
  // byte the rest of the text is taken without being decoded.
  size_t Append(std::string_view piece, bool last, XmlText& out);

 private:
  bool ended_ = false;
};

}  // namespace Common
