// The text XML writer: declaration, element layout, comments and text escaping.
#include "core/xml/xml_writer.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/common/utf.h"
#include "core/include/file/file.h"
#include "core/xml/binary_xml.h"
#include "core/xml/xml_byte_gather.h"
#include "core/xml/xml_output.h"

namespace Common {

namespace {

constexpr SourceFile kSource{"core/xml/xml_writer"};

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

bool IsLoneSurrogateAt(std::u16string_view text, size_t i) {
  const char16_t u = text[i];
  if (u >= 0xDC00 && u < 0xE000) return true;
  if (u < 0xD800 || u >= 0xDC00) return false;
  return i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] >= 0xE000;
}

bool IsPairAt(std::u16string_view text, size_t i) {
  return text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
         text[i + 1] < 0xE000;
}

uint32_t PairValue(std::u16string_view text, size_t i) {
  return 0x10000 + ((uint32_t{text[i]} - 0xD800) << 10) + (uint32_t{text[i + 1]} - 0xDC00);
}

// ASCII that both text forms carry as itself.
bool IsPlainUnit(char16_t u) {
  return u > u' ' && u < 0x80 && u != u'<' && u != u'&' && u != u'"' && u != u'>';
}

// Characters written as themselves in any text: plain ASCII and two-byte letters.
bool IsLiteralUnit(char16_t u) { return IsPlainUnit(u) || (u >= 0x80 && u < 0x800); }

// The units a span of literal characters writes at most in one piece.
constexpr size_t kSpanUnits = 512;

__m128i LoadUnits(const char16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The 16 units of low and high narrowed to bytes, and a bit for each of them that a
// span cannot take in one go: anything but plain ASCII and blanks, and a blank right
// after a blank (bit 0 looks at blankBefore, the unit before them). Units from 0x100 up
// narrow to 0xFF and those from 0x8000 up to 0, so no wide unit passes as plain.
unsigned NarrowBlock(__m128i low, __m128i high, bool blankBefore, __m128i& narrowed, unsigned& blanks) {
  narrowed = _mm_packus_epi16(low, high);
  // As signed bytes, those from 0x80 up are below blank too.
  const __m128i ascii = _mm_cmpgt_epi8(narrowed, _mm_set1_epi8(0x1F));
  __m128i markup = _mm_or_si128(_mm_cmpeq_epi8(narrowed, _mm_set1_epi8('<')),
                                _mm_cmpeq_epi8(narrowed, _mm_set1_epi8('&')));
  markup = _mm_or_si128(markup, _mm_cmpeq_epi8(narrowed, _mm_set1_epi8('"')));
  markup = _mm_or_si128(markup, _mm_cmpeq_epi8(narrowed, _mm_set1_epi8('>')));
  const unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(markup, ascii)));
  blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(narrowed, _mm_set1_epi8(' '))));
  return (~plain & 0xFFFF) | (blanks & (blanks << 1 | (blankBefore ? 1 : 0)));
}

// Keeps the first byte of every unit and the second of those flagged: two-byte letters.
constexpr XmlByteGather kLetterGather = MakeXmlByteGather(
    [](unsigned letters, int byte) { return byte % 2 == 0 || (letters >> (byte / 2) & 1) != 0; });

// Writes the 16 units at p when each is plain (as NarrowBlock has it, with no blank
// before p) or a two-byte letter, which prose beyond ASCII mostly consists of. Returns
// the bytes written (to needs room for 32), 0 when the units stop the span.
__attribute__((target("ssse3"))) size_t EncodeLetterBlock(const char16_t* p, char* to) {
  __m128i narrowed;
  unsigned blanks = 0;
  const unsigned stops = NarrowBlock(LoadUnits(p), LoadUnits(p + 8), false, narrowed, blanks);
  unsigned letters = 0;
  __m128i halves[2];
  for (int half = 0; half < 2; ++half) {
    const __m128i x = LoadUnits(p + 8 * half);
    const __m128i isLetter = _mm_and_si128(_mm_cmpgt_epi16(x, _mm_set1_epi16(0x7F)),
                                           _mm_cmplt_epi16(x, _mm_set1_epi16(0x800)));
    const __m128i letterBytes = _mm_packs_epi16(isLetter, isLetter);
    letters |= (static_cast<unsigned>(_mm_movemask_epi8(letterBytes)) & 0xFF) << (8 * half);
    // A letter as 110xxxxx 10xxxxxx in its two bytes, a plain unit as its low byte.
    const __m128i first = _mm_or_si128(_mm_srli_epi16(x, 6), _mm_set1_epi16(0xC0));
    const __m128i second = _mm_or_si128(_mm_and_si128(x, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    const __m128i letter = _mm_or_si128(first, _mm_slli_epi16(second, 8));
    halves[half] = _mm_or_si128(_mm_and_si128(isLetter, letter), _mm_andnot_si128(isLetter, x));
  }
  if ((stops & ~letters) != 0) return 0;
  const auto gather = [](unsigned set) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kLetterGather.shuffle[set]));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(halves[0], gather(letters & 0xFF)));
  const size_t low = kLetterGather.count[letters & 0xFF];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + low), _mm_shuffle_epi8(halves[1], gather(letters >> 8)));
  return low + kLetterGather.count[letters >> 8];
}

// Writes the span of literal characters that starts at text[from] (a literal one), with
// the single blanks in it, which follow a literal character and are not last; it goes
// 16 units at a time, and a two-byte letter only briefly stops that. Returns where the
// span ends.
size_t AppendLiteralSpan(std::string& out, std::u16string_view text, size_t from) {
  const size_t n = text.size();
  const size_t limit = std::min(n, from + kSpanUnits);
  // Gathered on the stack and appended once: no unit of the span takes more than two
  // bytes, and a block stores 16 bytes whatever part of them counts.
  char buffer[2 * kSpanUnits + 16];
  char* to = buffer;
  size_t k = from;
  bool blankBefore = false;
  // Blocks end before the last unit, which a blank may not be.
  while (k + 16 < n && k + 16 <= limit) {
    __m128i narrowed;
    unsigned blanks = 0;
    const unsigned stops = NarrowBlock(LoadUnits(text.data() + k), LoadUnits(text.data() + k + 8),
                                       blankBefore, narrowed, blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), narrowed);
    if (stops == 0) {
      to += 16;
      k += 16;
      blankBefore = (blanks >> 15) != 0;
      continue;
    }
    const unsigned taken = static_cast<unsigned>(__builtin_ctz(stops));
    to += taken;
    k += taken;
    const char16_t u = text[k];
    if (u < 0x80 || u >= 0x800) {
      out.append(buffer, static_cast<size_t>(to - buffer));
      return k;
    }
    // The block from the letter on, with the letters near it, in one step.
    if (kXmlByteShuffles && k + 16 < n && k + 16 <= limit) {
      if (const size_t written = EncodeLetterBlock(text.data() + k, to)) {
        to += written;
        k += 16;
        blankBefore = text[k - 1] == u' ';
        continue;
      }
    }
    *to++ = static_cast<char>(0xC0 | (u >> 6));
    *to++ = static_cast<char>(0x80 | (u & 0x3F));
    ++k;
    blankBefore = false;
  }
  // Short texts and the ends of long ones: 8 units in one step where they can, then
  // the last few singly. The zero units that stand in for the second 8 stop the block.
  if (k + 8 < n && k + 8 <= limit) {
    __m128i narrowed;
    unsigned blanks = 0;
    const unsigned stops =
        NarrowBlock(LoadUnits(text.data() + k), _mm_setzero_si128(), blankBefore, narrowed, blanks);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), narrowed);
    const unsigned taken = static_cast<unsigned>(__builtin_ctz(stops));
    to += taken;
    k += taken;
  }
  for (; k < limit; ++k) {
    const char16_t u = text[k];
    if (IsPlainUnit(u)) {
      *to++ = static_cast<char>(u);
    } else if (u >= 0x80 && u < 0x800) {
      *to++ = static_cast<char>(0xC0 | (u >> 6));
      *to++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u == u' ' && text[k - 1] != u' ' && k + 1 < n) {
      *to++ = ' ';
    } else {
      break;
    }
  }
  out.append(buffer, static_cast<size_t>(to - buffer));
  return k;
}

// A content text with line breaks goes out as CDATA when CDATA carries it exactly; text
// is known to hold an LF.
bool FitsCdata(std::u16string_view text) {
  if (text.find(u"]]>") != std::u16string_view::npos) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF) return false;
    if (IsLoneSurrogateAt(text, i)) return false;
    if (IsPairAt(text, i)) ++i;
  }
  return true;
}

// Only for texts FitsCdata lets through: no zero unit and no lone surrogate, so each
// line converts whole.
void AppendCdata(std::string& out, std::u16string_view text) {
  out += "<![CDATA[";
  for (size_t start = 0;;) {
    const size_t lineEnd = text.find(u'\n', start);
    AppendUtf8(out, text.substr(start, lineEnd - start));
    if (lineEnd == std::u16string_view::npos) break;
    out += "\r\n";
    start = lineEnd + 1;
  }
  out += "]]>";
}

void AppendReference(std::string& out, uint32_t value) {
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "&#%u;", value);
  out.append(digits, static_cast<size_t>(length));
}

// Comment text: no "--" may arise, and characters a reader refuses become U+FFFD.
void AppendCommentText(std::string& out, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u == u'\n') {
      out += "\r\n";
    } else if (u == u'-') {
      if (!out.empty() && out.back() == '-') out += "\xE2\x80\x8B";
      out += '-';
    } else if (IsPairAt(text, i)) {
      AppendCodePoint(out, PairValue(text, i));
      ++i;
    } else if (IsLoneSurrogateAt(text, i) || u == 0xFFFE || u == 0xFFFF ||
               (u < 0x20 && u != u'\t' && u != u'\r')) {
      out += "\xEF\xBF\xBD";
    } else {
      AppendCodePoint(out, u);
    }
  }
}

bool PreservesSpace(const XmlElement& element, bool inherited) {
  if (inherited || element.name == kXmlCommentName) return inherited;
  auto it = element.attributes.find("xml:space");
  return it != element.attributes.end() && it->second == u"preserve";
}

// Checks the tree while it writes it into one buffer, handed to the output only when
// the whole tree proved writable: one walk over the elements instead of two.
class TextWriter {
 public:
  explicit TextWriter(o_file& output) : output_(output) { pending_.reserve(kXmlWriteChunk); }

  void Write(std::string_view bytes) { pending_ += bytes; }
  void Element(const XmlElement& element, int32_t level, bool inheritedPreserve);
  // Writes what was gathered, or refuses the tree (at the given place) when it could
  // not be written; false then.
  bool Finish(const SourceLocation& refusedAt) {
    if (refused_) {
      RefuseTree(output_, refusedAt);
      return false;
    }
    WritePending(output_, pending_);
    return true;
  }

 private:
  void LineBreak(int32_t level, bool lastText) {
    pending_ += "\r\n";
    if (!lastText && level >= 0) pending_.append(static_cast<size_t>(level) + 1, '\t');
  }
  void StartLine(int32_t level) { LineBreak(level, false); }
  void Content(const XmlElement& element, int32_t level, bool preserve);

  o_file& output_;
  std::string pending_;
  size_t depth_ = 0;
  bool refused_ = false;
};

void TextWriter::Element(const XmlElement& element, int32_t level, bool inheritedPreserve) {
  if (depth_ >= kMaxXmlDepth || !IsWritableElement(element, XmlForm::kText)) {
    refused_ = true;
    return;
  }
  pending_ += '<';
  pending_ += element.name;
  if (element.name == kXmlCommentName) {
    pending_ += ' ';
    AppendCommentText(pending_, element.texts[0]);
    pending_ += " -->";
    return;
  }
  for (const auto& [name, value] : element.attributes) {
    pending_ += ' ';
    pending_ += name;
    pending_ += "=\"";
    EscapeXmlText(pending_, value, true);
    pending_ += '"';
  }
  const bool preserve = PreservesSpace(element, inheritedPreserve);
  if (level != 0 && element.children.empty()) {
    if (element.texts[0].empty()) {
      if (level >= 0) pending_ += ' ';
      pending_ += "/>";
    } else {
      pending_ += '>';
      EscapeXmlText(pending_, element.texts[0], false);
      pending_ += "</";
      pending_ += element.name;
      pending_ += '>';
    }
    return;
  }
  pending_ += '>';
  ++depth_;
  Content(element, level, preserve);
  --depth_;
}

void TextWriter::Content(const XmlElement& element, int32_t level, bool preserve) {
  const bool layout = level >= 0;
  const size_t childCount = element.children.size();
  // A reader passes white space on unchanged inside a preserving element and for the
  // first token after a preserving child: such texts are written without layout.
  bool afterPreservingChild = false;
  for (size_t i = 0; i <= childCount; ++i) {
    const bool childFollows = i < childCount;
    const bool lastText = !childFollows;
    std::u16string_view t = element.texts[i];
    if (preserve || afterPreservingChild) {
      EscapeXmlText(pending_, t, false);
    } else {
      bool breakAfter = layout;
      bool textDone = false;
      // A single blank right after the start tag would be dropped by a reader as a
      // line break: it stays a reference.
      if (childFollows && !(i == 0 && t == u" ")) {
        if (t.empty()) {
          if (layout) LineBreak(level, lastText);
        } else if (t.back() == u' ') {
          t.remove_suffix(1);
          if (t.empty()) {
            LineBreak(level, lastText);
            textDone = true;
          } else {
            breakAfter = true;
          }
        }
      }
      if (!textDone && !t.empty()) {
        if (i > 0 && t.size() >= 2 && t[0] == u' ') {
          t.remove_prefix(1);
          StartLine(level);
        } else if (layout) {
          StartLine(level);
        }
        EscapeXmlText(pending_, t, false);
        if (breakAfter) LineBreak(level, lastText);
      }
      if (lastText && element.texts[i].empty() && layout) LineBreak(level, lastText);
    }
    if (childFollows) {
      const XmlElement& child = *element.children[i];
      Element(child, layout ? level + 1 : -1, preserve);
      if (refused_) return;
      // A comment gives the reader no token: right after a preserving child with no
      // text between them, the token after the comment is still read preserving.
      const bool passedOn = afterPreservingChild && t.empty() && child.name == kXmlCommentName;
      afterPreservingChild = passedOn || PreservesSpace(child, preserve);
    }
  }
  if (level > 0 && !preserve && !afterPreservingChild) pending_.append(static_cast<size_t>(level), '\t');
  pending_ += "</";
  pending_ += element.name;
  pending_ += '>';
}

}  // namespace

void EscapeXmlText(std::string& out, std::u16string_view text, bool attribute) {
  // Only a content text with an LF may go out as CDATA: that is decided at its first LF,
  // so that texts without one are read once.
  const size_t start = out.size();
  const size_t n = text.size();
  bool previousLiteralBlank = true;
  bool lineFeedSeen = false;
  for (size_t i = 0; i < n; ++i) {
    const char16_t u = text[i];
    bool literalBlank = false;
    if (IsLiteralUnit(u)) {
      i = AppendLiteralSpan(out, text, i) - 1;
      literalBlank = text[i] == u' ';
    } else if (u == u' ') {
      if (i != 0 && i + 1 != n && !previousLiteralBlank) {
        out += ' ';
        literalBlank = true;
      } else {
        AppendReference(out, u);
      }
    } else if (u == u'\n' && !attribute && !lineFeedSeen) {
      lineFeedSeen = true;
      if (FitsCdata(text)) {
        out.resize(start);
        AppendCdata(out, text);
        return;
      }
      AppendReference(out, u);
    } else if (u < 0x20 || u == 0xFFFE || u == 0xFFFF || IsLoneSurrogateAt(text, i)) {
      AppendReference(out, u);
    } else if (IsPairAt(text, i)) {
      AppendCodePoint(out, PairValue(text, i));
      ++i;
    } else if (u == u'<') {
      out += "&lt;";
    } else if (u == u'&') {
      out += "&amp;";
    } else if (u == u'"') {
      out += attribute ? "&quot;" : "\"";
    } else if (u == u'>' && !attribute && i >= 2 && text[i - 1] == u']' && text[i - 2] == u']') {
      // "]]>" may not stand in content.
      out += "&gt;";
    } else {
      AppendCodePoint(out, u);
    }
    previousLiteralBlank = literalBlank;
  }
}

void WriteXmlElement(const XmlElement& element, o_file& output, int32_t level) {
  TextWriter writer(output);
  writer.Element(element, level < 0 ? -1 : level, false);
  writer.Finish(kSource.At("WriteXmlElement", 230));
}

void SaveXmlDocument(const XmlElement* root, o_file& output, uint32_t flags) {
  if (root == nullptr) return;
  if (flags & kXmlSaveBinary) {
    WriteBinaryXml(*root, output);
    output.Flush();
    return;
  }
  TextWriter writer(output);
  if (flags & kXmlSaveByteOrderMark) writer.Write("\xEF\xBB\xBF");
  if (!(flags & kXmlSaveNoDeclaration)) writer.Write(kDeclaration);
  writer.Element(*root, (flags & kXmlSaveLayout) ? 0 : -1, false);
  writer.Write("\r\n");
  if (writer.Finish(kSource.At("SaveXmlDocument", 252))) output.Flush();
}

}  // namespace Common
