// The text XML tokenizer: lexical states, references, CDATA, skipped markup and the
// white-space rules that make the reader the mirror image of the text writer.
#include "core/xml/xml_tokenizer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "core/common/utf.h"
#include "core/include/file/file.h"
#include "core/xml/xml_element.h"
#include "core/xml/xml_names.h"
#include "core/xml/xml_utf8.h"

namespace Common {

namespace {

// Reads while looking for the magic are this short, so that nothing after the magic
// leaves the file before the binary reader takes over.
constexpr size_t kStartChunk = 4;
constexpr size_t kChunk = 32768;

constexpr bool IsWs(unsigned char c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }
constexpr bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
constexpr bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Every table stops at 0, the buffer's sentinel.
template <typename Predicate>
constexpr XmlStopTable MakeStops(Predicate stop) {
  XmlStopTable table{};
  for (int c = 0; c < 256; ++c) table.stops[c] = c == 0 || stop(static_cast<unsigned char>(c));
  return table;
}
constexpr bool IsControl(unsigned char c) { return c < 0x20 && !IsWs(c); }

constexpr XmlStopTable kNotWs = MakeStops([](unsigned char c) { return !IsWs(c); });
constexpr XmlStopTable kNotName = MakeStops([](unsigned char c) { return !IsNameChar(c); });
constexpr XmlStopTable kContentStops =
    MakeStops([](unsigned char c) { return c <= 0x20 || c == '&' || c == '<'; });
constexpr XmlStopTable kDoubleQuotedStops =
    MakeStops([](unsigned char c) { return c <= 0x20 || c == '&' || c == '<' || c == '"'; });
constexpr XmlStopTable kSingleQuotedStops =
    MakeStops([](unsigned char c) { return c <= 0x20 || c == '&' || c == '<' || c == '\''; });
constexpr XmlStopTable kCdataStops = MakeStops([](unsigned char c) { return c < 0x20 || c == ']'; });
constexpr XmlStopTable kCommentStops = MakeStops([](unsigned char c) { return IsControl(c) || c == '-'; });
constexpr XmlStopTable kInstructionStops =
    MakeStops([](unsigned char c) { return IsControl(c) || c == '?'; });
constexpr XmlStopTable kDoctypeStops =
    MakeStops([](unsigned char c) { return IsControl(c) || c == '>' || c == '['; });

// The first byte from p on that ends a run of character data: white space, a control
// byte, "&", "<" or quote, except a single blank followed by a byte that does not end
// the run. Looks at 16 bytes at a time while 17 lie before end; the caller's table goes
// on from the byte returned.
const unsigned char* SkipPlainBytes(const unsigned char* p, const unsigned char* end,
                                    unsigned char quote) {
  const __m128i blank = _mm_set1_epi8(0x20);
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i quoteMark = _mm_set1_epi8(static_cast<char>(quote));
  auto stops = [&](__m128i x) {
    // x <= 0x20 as unsigned bytes: min(x, 0x20) == x.
    __m128i stop = _mm_cmpeq_epi8(_mm_min_epu8(x, blank), x);
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, amp));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, less));
    return _mm_or_si128(stop, _mm_cmpeq_epi8(x, quoteMark));
  };
  while (end - p >= 17) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    // A blank whose next byte goes on with the run is part of it.
    const __m128i passed = _mm_andnot_si128(stops(next), _mm_cmpeq_epi8(x, blank));
    const int mask = _mm_movemask_epi8(_mm_andnot_si128(passed, stops(x)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
  return p;
}

// Bytes that a plain attribute value (below) does not simply go on over.
constexpr XmlStopTable kPlainDoubleQuoted =
    MakeStops([](unsigned char c) { return c <= 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '"'; });
constexpr XmlStopTable kPlainSingleQuoted =
    MakeStops([](unsigned char c) { return c <= 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '\''; });

// The closing quote of the attribute value from p on when the value is printable ASCII
// that reads as itself (no reference, no white space but single blanks between other
// bytes); null when it is not or when its quote does not come before stop. Looks at 16
// bytes at a time while they lie before stop; the zero byte after the buffer ends every
// other look, also the one a byte ahead.
const unsigned char* PlainValueEnd(const unsigned char* p, const unsigned char* stop, unsigned char quote) {
  const XmlStopTable& stops = quote == '"' ? kPlainDoubleQuoted : kPlainSingleQuoted;
  const __m128i blank = _mm_set1_epi8(0x20);
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i quoteMark = _mm_set1_epi8(static_cast<char>(quote));
  const unsigned char* begin = p;
  for (;;) {
    if (stop - p >= 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // x <= 0x20 as unsigned bytes, or x >= 0x80 (negative as signed ones).
      __m128i stop16 = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, blank), x), _mm_cmplt_epi8(x, _mm_setzero_si128()));
      stop16 = _mm_or_si128(stop16, _mm_or_si128(_mm_cmpeq_epi8(x, amp), _mm_cmpeq_epi8(x, less)));
      const int mask = _mm_movemask_epi8(_mm_or_si128(stop16, _mm_cmpeq_epi8(x, quoteMark)));
      if (mask == 0) {
        p += 16;
        continue;
      }
      p += __builtin_ctz(static_cast<unsigned>(mask));
    } else {
      while (p < stop && !stops.stops[*p]) ++p;
      if (p >= stop) return nullptr;
    }
    const unsigned char c = *p;
    if (c == quote) return p;
    if (c != ' ' || p == begin || stops.stops[p[1]]) return nullptr;
    p += 2;
  }
}

// The number of LF bytes from begin to end, 16 at a time: each lane counts up to 255
// blocks before the lanes are summed.
uint64_t CountLineFeeds(const char* begin, const char* end) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  uint64_t count = 0;
  while (end - begin >= 16) {
    __m128i lanes = zero;
    for (int block = 0; block < 255 && end - begin >= 16; ++block, begin += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(x, lf));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
  return count + static_cast<uint64_t>(std::count(begin, end, '\n'));
}

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int DecimalDigit(unsigned char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

constexpr int Token(XmlTokenKind kind) { return static_cast<int>(kind); }

}  // namespace

XmlTokenizer::XmlTokenizer(i_file& input) : input_(input) {
  capacity_ = kChunk + 1;
  buffer_.reset(new char[capacity_]);
  buffer_[0] = 0;
}

bool XmlTokenizer::Refill() {
  if (atEnd_) return false;
  // Bytes before the current token are no longer needed once they are counted.
  const size_t drop = static_cast<size_t>(tokenStart_ - base_);
  if (drop != 0) {
    CountUpTo(tokenStart_);
    std::memmove(buffer_.get(), buffer_.get() + drop, size_ - drop);
    size_ -= drop;
    base_ = tokenStart_;
  }
  // While looking for the magic, only the bytes still missing from it are asked for.
  size_t chunk = state_ == State::kStart ? kStartChunk - std::min(size_, kStartChunk - 1) : kChunk;
  // One byte beyond the limit is enough to know that the document is too large.
  const uint64_t total = base_ + size_;
  chunk = static_cast<size_t>(std::min<uint64_t>(chunk, kMaxXmlDocumentBytes + 1 - total));
  if (size_ + chunk + 1 > capacity_) {
    const size_t capacity = std::max(capacity_ * 2, size_ + chunk + 1);
    std::unique_ptr<char[]> bigger(new char[capacity]);
    std::memcpy(bigger.get(), buffer_.get(), size_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
  }
  uint64_t count = 0;
  input_.Read(buffer_.get() + size_, chunk, count);
  if (count > chunk) count = 0;
  size_ += static_cast<size_t>(count);
  buffer_[size_] = 0;
  if (base_ + size_ > kMaxXmlDocumentBytes) {
    tooLarge_ = true;
    size_ = static_cast<size_t>(kMaxXmlDocumentBytes - base_);
    buffer_[size_] = 0;
    atEnd_ = true;
  }
  if (count == 0 || input_.ErrorPending()) atEnd_ = true;
  return count != 0;
}

unsigned char XmlTokenizer::AtEnd(uint64_t at) {
  while (at >= base_ + size_ && !atEnd_) Refill();
  return at < base_ + size_ ? static_cast<unsigned char>(buffer_[at - base_]) : 0;
}

bool XmlTokenizer::IsFinalZero(uint64_t at) { return At(at) == 0 && at >= base_ + size_; }

bool XmlTokenizer::Matches(uint64_t at, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (At(at + i) != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

void XmlTokenizer::AdvancePosition(const char* begin, const char* end) {
  if (const void* lf = memrchr(begin, '\n', static_cast<size_t>(end - begin))) {
    const char* last = static_cast<const char*>(lf);
    line_ += CountLineFeeds(begin, last + 1);
    column_ = 0;
    begin = last + 1;
  }
  while (begin < end) {
    const void* tab = std::memchr(begin, '\t', static_cast<size_t>(end - begin));
    if (tab == nullptr) {
      column_ += static_cast<uint64_t>(end - begin);
      break;
    }
    column_ += static_cast<uint64_t>(static_cast<const char*>(tab) - begin);
    column_ = (column_ / 8 + 1) * 8;
    begin = static_cast<const char*>(tab) + 1;
  }
}

void XmlTokenizer::CountUpTo(uint64_t at) {
  if (at <= counted_) return;
  AdvancePosition(buffer_.get() + (counted_ - base_), buffer_.get() + (at - base_));
  counted_ = at;
}

// Most runs (names, layout) end well inside the buffer: that case is inlined, the
// reads at its end are not.
inline uint64_t XmlTokenizer::ScanRun(uint64_t at, const XmlStopTable& table, bool discard) {
  const auto* data = reinterpret_cast<const unsigned char*>(buffer_.get());
  const unsigned char* p = data + (at - base_);
  while (!table.stops[*p]) ++p;
  at = base_ + static_cast<uint64_t>(p - data);
  if (p < data + size_ || atEnd_) return at;
  return ScanRunAcrossReads(at, table, discard);
}

uint64_t XmlTokenizer::ScanRunAcrossReads(uint64_t at, const XmlStopTable& table, bool discard) {
  for (;;) {
    const auto* data = reinterpret_cast<const unsigned char*>(buffer_.get());
    const unsigned char* p = data + (at - base_);
    const unsigned char* end = data + size_;
    while (!table.stops[*p]) ++p;
    at = base_ + static_cast<uint64_t>(p - data);
    if (p < end || atEnd_) return at;
    if (discard) StartToken(at);
    Refill();
  }
}

uint64_t XmlTokenizer::ScanTextRun(uint64_t at, const XmlStopTable& table, unsigned char quote) {
  for (;;) {
    const auto* data = reinterpret_cast<const unsigned char*>(buffer_.get());
    const unsigned char* p = data + (at - base_);
    const unsigned char* end = data + size_;
    for (;;) {
      p = SkipPlainBytes(p, end, quote);
      while (!table.stops[*p]) ++p;
      // A single blank between plain bytes reads as itself, so the run goes on over
      // it instead of ending in a token of its own.
      // p[1] is at most the zero byte after the buffer.
      if (*p != ' ' || table.stops[p[1]]) break;
      p += 2;
    }
    at = base_ + static_cast<uint64_t>(p - data);
    // A blank at the very end of the buffer may still be followed by more of the run:
    // a long text stays one token instead of breaking at a read.
    const bool blankAtEdge = *p == ' ' && p + 1 == end;
    if ((p < end && !blankAtEdge) || atEnd_) return at;
    Refill();
  }
}

inline bool XmlTokenizer::ScanName() {
  if (!IsNameStart(At(scan_))) return false;
  const uint64_t end = ScanRun(scan_ + 1, kNotName);
  name_ = std::string_view(buffer_.get() + (scan_ - base_), static_cast<size_t>(end - scan_));
  scan_ = end;
  return true;
}

int XmlTokenizer::Malformed(uint64_t at) {
  StartToken(at);
  return Token(XmlTokenKind::kMalformed);
}

int XmlTokenizer::End(uint64_t at) {
  StartToken(at);
  scan_ = at;
  return Token(XmlTokenKind::kEnd);
}

int XmlTokenizer::ZeroByte(uint64_t at) { return IsFinalZero(at) ? End(at) : Malformed(at); }

int XmlTokenizer::EmitText(uint64_t begin, uint64_t end, bool shareable) {
  XmlText& text = *text_;
  const size_t before = text.size();
  if (blank_ == Blank::kPending) text += u' ';
  blank_ = Blank::kAfterContent;
  const std::string_view bytes(buffer_.get() + (begin - base_), static_cast<size_t>(end - begin));
  // Most texts are a few ASCII bytes. The scans pass on only printable bytes and white
  // space, which read as themselves when ASCII: widened here without the block
  // decoder's set-up.
  constexpr size_t kShortText = 128;
  if (bytes.size() <= kShortText) {
    // Eight bytes at a time, the last eight overlapping the ones before.
    uint64_t high = 0;
    if (bytes.size() >= 8) {
      uint64_t word = 0;
      for (size_t at = 0; at + 8 < bytes.size(); at += 8) {
        std::memcpy(&word, bytes.data() + at, 8);
        high |= word;
      }
      std::memcpy(&word, bytes.data() + bytes.size() - 8, 8);
      high |= word;
    } else {
      for (const char c : bytes) high |= static_cast<unsigned char>(c);
    }
    if ((high & 0x8080808080808080) == 0) {
      // A whole text in one piece, which is most of them, may share its header.
      if (shareable && before == 0 && text.empty() && textShares_ != nullptr &&
          textShares_->ShareAsciiText(bytes, text)) {
        return Token(XmlTokenKind::kText);
      }
      const size_t base = text.size();
      text.resize(base + bytes.size());
      std::copy(bytes.begin(), bytes.end(), text.data() + base);
      return Token(XmlTokenKind::kText);
    }
  }
  const size_t bad = AppendStrictUtf8(text, bytes);
  if (bad != std::string_view::npos) {
    text.resize(before);
    return Malformed(begin + bad);
  }
  return Token(XmlTokenKind::kText);
}

int XmlTokenizer::EmitChar(uint32_t codePoint) {
  XmlText& text = *text_;
  if (blank_ == Blank::kPending) text += u' ';
  blank_ = Blank::kAfterContent;
  std::u16string units;  // one or two units: no allocation
  AppendUnits(units, codePoint);
  text += units;
  return Token(XmlTokenKind::kText);
}

void XmlTokenizer::ShareBlanksIn(std::pmr::memory_resource* memory) {
  XmlRep* rep = AllocateXmlRep(memory, 1, sizeof(char16_t));
  auto* units = reinterpret_cast<char16_t*>(rep + 1);
  units[0] = u' ';
  units[1] = 0;
  rep->size = 1;
  // Owned by nobody: the header goes with the arena, after every text that shares it.
  rep->capacity = 0;
  XmlText shared = XmlText::Sharing(rep);
  sharedBlank_.swap(shared);
}

void XmlTokenizer::AppendBlank() {
  XmlText& text = *text_;
  // Shared when the memories match; a copy otherwise.
  if (text.empty() && !sharedBlank_.empty()) {
    text = sharedBlank_;
  } else {
    text += u' ';
  }
  blank_ = Blank::kAfterContent;
}

int XmlTokenizer::ScanStart() {
  At(kStartChunk - 1);
  state_ = State::kContent;
  if (Matches(0, "BXML")) {
    scan_ = 4;
    return Token(XmlTokenKind::kBinaryMagic);
  }
  if (Matches(0, "\xEF\xBB\xBF")) scan_ = 3;
  return kNoToken;
}

int XmlTokenizer::ScanReference() {
  const uint64_t at = scan_;
  static constexpr struct {
    std::string_view name;
    char16_t character;
  } kEntities[] = {{"lt;", u'<'}, {"gt;", u'>'}, {"amp;", u'&'}, {"quot;", u'"'}, {"apos;", u'\''}};
  for (const auto& entity : kEntities) {
    if (Matches(at + 1, entity.name)) {
      scan_ = at + 1 + entity.name.size();
      return EmitChar(entity.character);
    }
  }
  if (At(at + 1) != '#') return Malformed(at);
  uint64_t p = at + 2;
  const bool hex = At(p) == 'x';
  if (hex) ++p;
  uint32_t value = 0;
  size_t digits = 0;
  for (;; ++p, ++digits) {
    const int digit = hex ? HexDigit(At(p)) : DecimalDigit(At(p));
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    // Checked per digit, so the value can never wrap.
    if (value > 0x10FFFF) return Malformed(at);
  }
  if (digits == 0 || At(p) != ';') return Malformed(at);
  scan_ = p + 1;
  return EmitChar(value);
}

int XmlTokenizer::ScanContent() {
  uint64_t at = scan_;
  unsigned char c = At(at);
  if (IsWs(c)) {
    const uint64_t end = ScanRun(at, kNotWs, !preserve_);
    scan_ = end;
    if (preserve_) {
      const int token = EmitText(at, end);
      preservedSpace_ = true;
      return token;
    }
    if (blank_ == Blank::kAfterContent) blank_ = Blank::kPending;
    // The token after the white space is read in the same call.
    at = end;
    StartToken(at);
    c = At(at);
  }
  if (c == 0) return ZeroByte(at);
  if (c < 0x20) return Malformed(at);
  if (c == '&') return ScanReference();
  if (c != '<') {
    const uint64_t end = ScanTextRun(at, kContentStops, '<');
    scan_ = end;
    return EmitText(at, end, true);
  }
  c = At(at + 1);
  if (c == '!') {
    if (Matches(at + 2, "--")) {
      scan_ = at + 4;
      state_ = State::kComment;
      return kNoToken;
    }
    if (Matches(at + 2, "[CDATA[")) {
      // A pending blank goes out first; the section is read on the next call.
      if (blank_ == Blank::kPending) {
        AppendBlank();
        return Token(XmlTokenKind::kText);
      }
      blank_ = Blank::kAfterContent;
      scan_ = at + 9;
      state_ = State::kCdata;
      return kNoToken;
    }
    if (Matches(at + 2, "DOCTYPE") && IsWs(At(at + 9))) {
      scan_ = at + 10;
      state_ = State::kDoctype;
      return kNoToken;
    }
    return Malformed(at);
  }
  if (c == '?') {
    scan_ = at + 2;
    state_ = State::kInstruction;
    return kNoToken;
  }
  if (c == '/') {
    scan_ = at + 2;
    if (!ScanName()) return Malformed(at);
    blank_ = Blank::kAfterContent;
    state_ = State::kTag;
    return Token(XmlTokenKind::kEndTag);
  }
  if (!IsNameStart(c)) return Malformed(at);
  // The blank before the tag goes to the text before it, with no token of its own.
  if (blank_ == Blank::kPending) AppendBlank();
  scan_ = at + 1;
  ScanName();
  blank_ = Blank::kDrop;
  state_ = State::kTag;
  return Token(XmlTokenKind::kStartTag);
}

int XmlTokenizer::ScanCdata() {
  const uint64_t at = scan_;
  const unsigned char c = At(at);
  if (c == '\r') {
    scan_ = at + 1;
    return kNoToken;
  }
  if (c == '\t' || c == '\n') {
    scan_ = at + 1;
    return EmitChar(c);
  }
  if (c == ']') {
    if (Matches(at + 1, "]>")) {
      scan_ = at + 3;
      state_ = State::kContent;
      blank_ = Blank::kAfterContent;
      return Token(XmlTokenKind::kText);
    }
    scan_ = at + 1;
    return EmitChar(u']');
  }
  if (c == 0) return ZeroByte(at);
  if (c < 0x20) return Malformed(at);
  const uint64_t end = ScanRun(at, kCdataStops);
  scan_ = end;
  return EmitText(at, end);
}

int XmlTokenizer::ScanTag() {
  uint64_t at = scan_;
  if (IsWs(At(at))) {
    at = ScanRun(at, kNotWs, true);
    scan_ = at;
    StartToken(at);
  }
  const unsigned char c = At(at);
  if (c == 0) return ZeroByte(at);
  if (c == '/') {
    if (At(at + 1) != '>') return Malformed(at);
    scan_ = at + 2;
    state_ = State::kContent;
    blank_ = Blank::kAfterContent;
    return Token(XmlTokenKind::kEmptyClose);
  }
  if (c == '>') {
    scan_ = at + 1;
    state_ = State::kContent;
    return Token(XmlTokenKind::kTagClose);
  }
  if (ScanName()) return Token(XmlTokenKind::kAttributeName);
  if (c != '=') return Malformed(at);
  uint64_t quote = at + 1;
  if (IsWs(At(quote))) quote = ScanRun(quote, kNotWs);
  const unsigned char q = At(quote);
  if (q == '"') state_ = State::kQuoted;
  else if (q == '\'') state_ = State::kApostrophed;
  else return Malformed(at);
  scan_ = quote + 1;
  blank_ = Blank::kDrop;
  return Token(XmlTokenKind::kAttributeValue);
}

int XmlTokenizer::ScanQuoted(char quote) {
  const uint64_t at = scan_;
  const unsigned char c = At(at);
  if (c == static_cast<unsigned char>(quote)) {
    // Trailing white space of the value is dropped with the pending blank. The token
    // after the value is read in the same call.
    scan_ = at + 1;
    state_ = State::kTag;
    blank_ = Blank::kDrop;
    StartToken(scan_);
    return ScanTag();
  }
  if (IsWs(c)) {
    scan_ = ScanRun(at, kNotWs, true);
    if (blank_ == Blank::kAfterContent) blank_ = Blank::kPending;
    return kNoToken;
  }
  if (c == '&') return ScanReference();
  if (c == 0) return ZeroByte(at);
  if (c < 0x20 || c == '<') return Malformed(at);
  const uint64_t end = ScanTextRun(at, quote == '"' ? kDoubleQuotedStops : kSingleQuotedStops,
                                   static_cast<unsigned char>(quote));
  scan_ = end;
  return EmitText(at, end);
}

std::string_view XmlTokenizer::PlainAsciiValue(size_t limit) const {
  if (kind_ != XmlTokenKind::kAttributeValue) return {};
  const auto* begin = reinterpret_cast<const unsigned char*>(buffer_.get()) + (scan_ - base_);
  const size_t room = std::min<size_t>(limit + 1, size_ - static_cast<size_t>(scan_ - base_));
  const unsigned char* quote = PlainValueEnd(begin, begin + room, state_ == State::kQuoted ? '"' : '\'');
  if (quote == nullptr || quote == begin) return {};
  return {reinterpret_cast<const char*>(begin), static_cast<size_t>(quote - begin)};
}

XmlTokenKind XmlTokenizer::NextAfterPlainValue(size_t size) {
  preservedSpace_ = false;
  scan_ += size + 1;
  state_ = State::kTag;
  blank_ = Blank::kDrop;
  StartToken(scan_);
  kind_ = static_cast<XmlTokenKind>(ScanTag());
  return kind_;
}

std::string_view XmlTokenizer::BytesAfterName() const {
  if (kind_ != XmlTokenKind::kStartTag || state_ != State::kTag) return {};
  return {buffer_.get() + (scan_ - base_), size_ - static_cast<size_t>(scan_ - base_)};
}

bool XmlTokenizer::ReadPlainTag(XmlPlainTag& tag) const {
  if (kind_ != XmlTokenKind::kStartTag || state_ != State::kTag) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(buffer_.get());
  const unsigned char* end = data + size_;
  const unsigned char* first = data + (scan_ - base_);
  const unsigned char* p = first;
  tag.count = 0;
  for (;;) {
    while (IsWs(*p)) ++p;
    const unsigned char c = *p;
    if (c == '>' || (c == '/' && p[1] == '>')) {
      // p[1] is at most the zero byte after the buffer.
      tag.empty = c == '/';
      tag.text = {reinterpret_cast<const char*>(first), static_cast<size_t>(p - first)};
      return true;
    }
    if (!IsNameStart(c) || tag.count == XmlPlainTag::kMostAttributes) return false;
    const unsigned char* name = p;
    while (!kNotName.stops[*++p]) {
    }
    const unsigned char* nameEnd = p;
    while (IsWs(*p)) ++p;
    if (*p != '=') return false;
    ++p;
    while (IsWs(*p)) ++p;
    const unsigned char quote = *p;
    if (quote != '"' && quote != '\'') return false;
    const unsigned char* value = ++p;
    p = PlainValueEnd(value, end, quote);
    if (p == nullptr) return false;
    tag.names[tag.count] = {reinterpret_cast<const char*>(name), static_cast<size_t>(nameEnd - name)};
    tag.values[tag.count] = {reinterpret_cast<const char*>(value), static_cast<size_t>(p - value)};
    ++tag.count;
    ++p;
  }
}

void XmlTokenizer::PassPlainTag(const XmlPlainTag& tag) {
  scan_ += tag.text.size() + (tag.empty ? 2 : 1);
  state_ = State::kContent;
  // What the closing token leaves: the blank after "/>" is the parent's, none follows ">".
  blank_ = tag.empty ? Blank::kAfterContent : Blank::kDrop;
  kind_ = tag.empty ? XmlTokenKind::kEmptyClose : XmlTokenKind::kTagClose;
}

int XmlTokenizer::ScanSkipped(std::string_view terminator, const XmlStopTable& stops,
                              bool refuseBracket) {
  uint64_t at = scan_;
  for (;;) {
    at = ScanRun(at, stops, true);
    StartToken(at);
    const unsigned char c = At(at);
    if (c == static_cast<unsigned char>(terminator[0])) {
      if (Matches(at, terminator)) {
        scan_ = at + terminator.size();
        state_ = State::kContent;
        return kNoToken;
      }
      ++at;
      continue;
    }
    if (c == '[' && refuseBracket) return Malformed(at);
    return ZeroByte(at);
  }
}

XmlTokenKind XmlTokenizer::Next(XmlText* text) { return Read(text, false); }

XmlTokenKind XmlTokenizer::Read(XmlText* text, bool passTexts) {
  preservedSpace_ = false;
  if (kind_ == XmlTokenKind::kMalformed) return kind_;
  if (text == nullptr) {
    if (!scratch_.empty()) scratch_.clear();
    text = &scratch_;
  }
  text_ = text;
  for (;;) {
    StartToken(scan_);
    int token = kNoToken;
    // Content and tags make nearly every token: tried first, without the table jump.
    if (state_ == State::kContent) {
      token = ScanContent();
    } else if (state_ == State::kTag) {
      token = ScanTag();
    } else {
      switch (state_) {
        case State::kStart: token = ScanStart(); break;
        case State::kCdata: token = ScanCdata(); break;
        case State::kQuoted: token = ScanQuoted('"'); break;
        case State::kApostrophed: token = ScanQuoted('\''); break;
        case State::kComment: token = ScanSkipped("-->", kCommentStops, false); break;
        case State::kInstruction: token = ScanSkipped("?>", kInstructionStops, false); break;
        case State::kDoctype: token = ScanSkipped(">", kDoctypeStops, true); break;
        case State::kContent:
        case State::kTag: break;
      }
    }
    if (token == kNoToken || (passTexts && token == Token(XmlTokenKind::kText))) continue;
    kind_ = static_cast<XmlTokenKind>(token);
    return kind_;
  }
}

}  // namespace Common
