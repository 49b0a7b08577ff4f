// UTF-8 to 16-bit text as the XML readers need it: a strict decoder for text XML
// (only characters XML allows, shortest forms) and the lenient decoder of binary XML.
#pragma once

#include <cstddef>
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

// Widens bytes into to, which has room for a unit per byte, when all of them are ASCII
// other than zero, as most short texts of binary XML are; these decode to just that.
// False otherwise, with to partly written. Short texts take a few loads, no loop.
bool WidenPlainAscii(std::string_view bytes, char16_t* to);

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
