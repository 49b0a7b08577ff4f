// Quoting and JSON output for the brisko tool.
#include "tools/brisko/output_format.h"

#include <cstdio>

namespace BriskoTool {
namespace {

// Length of the well-formed UTF-8 sequence at text[pos] (no overlong forms, surrogates
// or values past U+10FFFF), or 0.
size_t Utf8Length(std::string_view text, size_t pos) {
  // The cast matters because char may be signed, and 0xC3 would then compare below 0x80. The
  // caller must pass a pos inside text, as the first byte is read at once.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  unsigned char b0 = byte(0);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one above 0x9F
    // a surrogate: ED A0 80 is refused because A0 > 9F.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // This has to come before byte(1), which would read past the end when a sequence is cut short.
  if (text.size() - pos < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string ByteEscape(const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = Utf8Length(text, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (length == 0 || c < 0x20 || c == 0x7F) {
      // Only one byte is taken even from a broken sequence, so a good character right after it is
      // still recognised.
      out += ByteEscape("\\x%02X", c);
    } else {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string Column(std::string_view text, size_t width) {
  // The comparison guards the unsigned subtraction: with width 5, "ab" gets 3 spaces, while a text
  // of 5 or more bytes gets one.
  return std::string(text) + std::string(text.size() < width ? width - text.size() : 1, ' ');
}

std::string Hex(uint64_t value, int digits) {
  // digits is a minimum, so a longer value keeps its further digits; the buffer has room for "0x"
  // and 21 digits.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buffer;
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = Utf8Length(text, i);
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      out += ByteEscape("\\u%04x", c);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Places an item within its container. A value after a key stays on the key's line and clears the
// flag; a top-level value gets nothing; any other item gets a comma if one came before it, then a
// new line indented two spaces per open container.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasItems_.empty()) return;
  if (hasItems_.back()) out_ << ',';
  hasItems_.back() = true;
  out_ << '\n' << std::string(2 * hasItems_.size(), ' ');
}

void JsonWriter::Open(char bracket) {
  // Must run before the push, so that the comma and indentation are worked out for the enclosing
  // container.
  BeforeValue();
  out_ << bracket;
  hasItems_.push_back(false);
}

void JsonWriter::Close(char bracket) {
  // Needs an open container, as back() on an empty vector is undefined. An empty one closes on the
  // same line, as in {}; otherwise the pop comes first, so the bracket gets the outer indentation.
  bool hadItems = hasItems_.back();
  hasItems_.pop_back();
  if (hadItems) out_ << '\n' << std::string(2 * hasItems_.size(), ' ');
  out_ << bracket;
}

JsonWriter& JsonWriter::BeginObject() { Open('{'); return *this; }
JsonWriter& JsonWriter::EndObject() { Close('}'); return *this; }
JsonWriter& JsonWriter::BeginArray() { Open('['); return *this; }
JsonWriter& JsonWriter::EndArray() { Close(']'); return *this; }

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  out_ << '"' << JsonEscape(name) << "\": ";
  // The key has already had its comma and line break, so this keeps the value's own BeforeValue
  // from adding them again.
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_ << '"' << JsonEscape(text) << '"';
  return *this;
}

JsonWriter& JsonWriter::Number(uint64_t value) {
  BeforeValue();
  out_ << value;
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ << "null";
  return *this;
}

void JsonWriter::Finish() { out_ << '\n'; }

}  // namespace BriskoTool
