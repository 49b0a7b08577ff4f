// XmlTokenizer: the lexical layer of the text XML reader. It reads an i_file in
// pieces, splits the bytes into tokens (tags, attribute names, texts) and normalises
// white space on the way, keeping the line and column of each token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>

#include "core/xml/xml_string.h"

class i_file;

namespace Common {

class XmlNames;

// The bytes that end a run of the scanner, one flag per byte value.
struct XmlStopTable {
  bool stops[256];
};

enum class XmlTokenKind : uint8_t {
  kEnd = 0,              // end of input
  kMalformed = 1,        // malformed input
  kStartTag = 2,         // "<" and a name
  kTagClose = 3,         // ">" closing a tag
  kEmptyClose = 4,       // "/>"
  kEndTag = 5,           // "</" and a name
  kAttributeName = 6,    // a name inside a tag
  kAttributeValue = 7,   // "=" and an opening quote
  kText = 8,             // a piece of character data
  kBinaryMagic = 9,      // "BXML" at the very start
};

// The rest of a start tag read ahead in one go when its attributes are few and plain
// (see XmlTokenizer::ReadPlainTag). The names and values point into the input bytes.
struct XmlPlainTag {
  static constexpr size_t kMostAttributes = 8;
  std::string_view names[kMostAttributes];
  std::string_view values[kMostAttributes];
  size_t count = 0;
  // The bytes of the tag after its name, up to its closing "/>" or ">".
  std::string_view text;
  // The tag ends in "/>".
  bool empty = false;
};

class XmlTokenizer {
 public:
  explicit XmlTokenizer(i_file& input);
  XmlTokenizer(const XmlTokenizer&) = delete;
  XmlTokenizer& operator=(const XmlTokenizer&) = delete;

  // Reads the next token and returns its kind. The characters of a text token, and the
  // blank that white space before a start tag reads as, are appended to text, which a
  // failing token leaves as it was (null: they are dropped).
  XmlTokenKind Next(XmlText* text = nullptr);
  // Reads tokens into text while they are texts (as Next(&text) over and over, in one
  // call) and returns the first other one. Only for a reader whose settings stay the
  // same from one of those texts to the next: within the content of one element.
  XmlTokenKind NextAfterTexts(XmlText& text) { return Read(&text, true); }

  // Texts of a single blank (the line breaks between laid-out elements) made in
  // memory, the document's arena, share one header that lives as long as the arena.
  void ShareBlanksIn(std::pmr::memory_resource* memory);
  // Short texts of content that a document repeats ("level 3", "true") share the
  // headers names keeps for them (XmlNames::ShareAsciiText) instead of taking room each.
  void ShareShortTextsWith(XmlNames* names) { textShares_ = names; }

  // Next for a reader that knows the tokenizer is inside a tag (after a start-tag or
  // end-tag name, or an attribute's value), without the general dispatch: such tokens
  // carry no text.
  XmlTokenKind NextInTag() {
    if (state_ != State::kTag || kind_ == XmlTokenKind::kMalformed) return Next();
    preservedSpace_ = false;
    StartToken(scan_);
    // Most end tags close right after their name.
    if (scan_ < base_ + size_ && buffer_[scan_ - base_] == '>') {
      ++scan_;
      state_ = State::kContent;
      kind_ = XmlTokenKind::kTagClose;
      return kind_;
    }
    kind_ = static_cast<XmlTokenKind>(ScanTag());
    return kind_;
  }

  // With the current token kAttributeValue: the bytes of the value when they are at
  // most limit printable ASCII bytes that read as themselves (no reference, no white
  // space but single blanks between other bytes) and its closing quote has been read
  // in already. Empty otherwise; the value is then read with Next as usual.
  std::string_view PlainAsciiValue(size_t limit) const;
  // Passes over the value of size bytes that PlainAsciiValue gave, which the caller
  // takes as its characters, and its closing quote, and reads the token after it:
  // what Next would have read after the value's text.
  XmlTokenKind NextAfterPlainValue(size_t size);

  // With the current token kStartTag: true when the rest of the tag lies in the bytes
  // read in already and holds only attributes whose values PlainAsciiValue would take
  // (any length, and empty ones), at most XmlPlainTag::kMostAttributes of them, with
  // their names and values in tag. Nothing is consumed: a caller that does not take the
  // tag (false, or names it refuses) reads it token by token.
  bool ReadPlainTag(XmlPlainTag& tag) const;
  // With the current token kStartTag: the bytes read in already from the end of its
  // name on; empty at any other token.
  std::string_view BytesAfterName() const;
  // Passes over a tag that ReadPlainTag gave, or one of the same text and closing, as
  // its closing token would: the token after it is read next.
  void PassPlainTag(const XmlPlainTag& tag);

  XmlTokenKind Kind() const { return kind_; }
  // The name of a start tag, end tag or attribute name token; it points into the
  // input bytes, so it is valid until Next.
  std::string_view NameText() const { return name_; }
  // Position of the current token: line from 1, column from 0 (TAB stops every 8).
  uint64_t Line() {
    CountUpTo(tokenStart_);
    return line_;
  }
  uint64_t Column() {
    CountUpTo(tokenStart_);
    return column_;
  }

  void SetPreserve(bool preserve) { preserve_ = preserve; }
  // True when the input held more than kMaxXmlDocumentBytes; reading stopped there.
  bool TooLarge() const { return tooLarge_; }
  // True when the last text token came from white space read while preserving.
  bool TextIsPreservedSpace() const { return preservedSpace_; }

 private:
  enum class State : uint8_t { kStart, kContent, kCdata, kTag, kQuoted, kApostrophed,
                               kComment, kInstruction, kDoctype };
  enum class Blank : uint8_t { kAfterContent = 0, kPending = 1, kDrop = 2 };
  // Returned by a scanning step that consumed something without making a token.
  static constexpr int kNoToken = -1;

  // Next, or with passTexts NextAfterTexts.
  XmlTokenKind Read(XmlText* text, bool passTexts);

  // Byte at absolute offset at (reading more when needed); 0 past the final byte.
  unsigned char At(uint64_t at) {
    if (at < base_ + size_) return static_cast<unsigned char>(buffer_[at - base_]);
    return AtEnd(at);
  }
  unsigned char AtEnd(uint64_t at);
  // True when the zero byte at absolute offset at is the end of the input.
  bool IsFinalZero(uint64_t at);
  bool Refill();
  void StartToken(uint64_t at) { tokenStart_ = at; }
  // Brings line_ and column_ up to the byte at offset at. Positions are counted only
  // when asked for and before bytes leave the buffer, not token by token.
  void CountUpTo(uint64_t at);
  void AdvancePosition(const char* begin, const char* end);

  int ScanStart();
  int ScanContent();
  int ScanCdata();
  int ScanTag();
  int ScanQuoted(char quote);
  int ScanSkipped(std::string_view terminator, const XmlStopTable& stops, bool refuseBracket);
  int ScanReference();
  // Scans a name starting at scan_; false when no name starts there.
  bool ScanName();
  // Scans ahead from at up to the next stop byte (or the end); returns its offset.
  // With discard, the bytes scanned need not stay in the buffer (skipped markup and
  // white space that makes no text).
  uint64_t ScanRun(uint64_t at, const XmlStopTable& table, bool discard = false);
  // ScanRun once the run has reached the end of the bytes read in.
  [[gnu::noinline]] uint64_t ScanRunAcrossReads(uint64_t at, const XmlStopTable& table, bool discard);
  // Scans a run of character data from at: up to the next stop byte of table (which
  // stops at white space, controls, "&", "<" and quote), passing over single blanks
  // that stand between two bytes of the run.
  uint64_t ScanTextRun(uint64_t at, const XmlStopTable& table, unsigned char quote);
  bool Matches(uint64_t at, std::string_view text);

  // shareable: a text of content, which may share a header kept for its bytes.
  int EmitText(uint64_t begin, uint64_t end, bool shareable = false);
  int EmitChar(uint32_t codePoint);
  // Appends the pending blank to the current text.
  void AppendBlank();
  int Malformed(uint64_t at);
  int End(uint64_t at);
  // A zero byte: the end when it is the final one, malformed otherwise.
  int ZeroByte(uint64_t at);

  i_file& input_;
  State state_ = State::kStart;
  Blank blank_ = Blank::kDrop;
  bool atEnd_ = false;
  bool preserve_ = false;
  bool tooLarge_ = false;
  bool preservedSpace_ = false;
  XmlTokenKind kind_ = XmlTokenKind::kEnd;
  uint64_t line_ = 1;
  uint64_t column_ = 0;

  // buffer_ holds the input bytes from absolute offset base_ to base_ + size_, with
  // one zero byte after them. Bytes below counted_ are already in line_ and column_.
  std::unique_ptr<char[]> buffer_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  uint64_t base_ = 0;
  uint64_t counted_ = 0;
  uint64_t tokenStart_ = 0;
  uint64_t scan_ = 0;

  std::string_view name_;
  // Where the current token's text goes: the caller's, or scratch emptied per token.
  XmlText* text_ = nullptr;
  XmlText scratch_;
  XmlText sharedBlank_;
  XmlNames* textShares_ = nullptr;
};

}  // namespace Common
