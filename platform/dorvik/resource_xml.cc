// Resource documents parsed with expat into a map of 16-bit texts.
#include "platform/dorvik/resource_xml.h"

#include <expat.h>

#include <cstring>
#include <memory>

namespace Dorvik::Internal {
namespace {

// expat hands over well-formed UTF-8 only, so the decoder need not repair anything.
void AppendUtf16(std::u16string& out, std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length: 0xC3 is below 0xE0 and starts two bytes, 0xF0 starts four.
    int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (i + length > utf8.size()) return;
    // Masks the length bits off the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    char32_t code = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    i += length;
    if (code < 0x10000) {
      out += static_cast<char16_t>(code);
    } else {
      // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (code >> 10));
      out += static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
  }
}

// Shared by the callbacks through expat's user data pointer. It lives on the stack of
// ParseResourceXml, as long as the parse itself. The depth is 1 inside the root.
struct ParseState {
  XML_Parser parser = nullptr;
  ResourceStrings strings;
  int depth = 0;
  bool failed = false;
  bool inString = false;  // inside a named "string" child of the root
  std::string name;
  std::u16string text;

  // Stopping makes XML_Parse report an error, but expat may still deliver some callbacks first, so
  // they must cope with a failed state.
  void Fail() {
    failed = true;
    XML_StopParser(parser, XML_FALSE);
  }
};

void OnStart(void* data, const XML_Char* element, const XML_Char** attributes) {
  auto* s = static_cast<ParseState*>(data);
  if (++s->depth > kMaxResourceXmlDepth) return s->Fail();
  if (s->depth == 1 && std::strcmp(element, "resource") != 0) return s->Fail();
  if (s->depth != 2 || std::strcmp(element, "string") != 0) return;
  // expat passes names and values in turn, ended by a null. Without a "name" attribute inString
  // stays false and the element is skipped.
  for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
    if (std::strcmp(a[0], "name") == 0) {
      s->inString = true;
      s->name = a[1];
      s->text.clear();
    }
  }
}

void OnEnd(void* data, const XML_Char*) {
  auto* s = static_cast<ParseState*>(data);
  // Compares the depth before the decrement, so only the end of a child of the root stores a text,
  // not that of an element nested in it.
  if (s->depth-- == 2 && s->inString) {
    // emplace leaves an existing entry alone, so the first of two equal names stays.
    s->strings.emplace(std::move(s->name), std::move(s->text));
    s->inString = false;
  }
}

// Text can arrive in several pieces, so it is appended. The depth test drops nested text:
// "before<b>inner</b>after" gives "beforeafter".
void OnText(void* data, const XML_Char* text, int length) {
  auto* s = static_cast<ParseState*>(data);
  if (s->inString && s->depth == 2) AppendUtf16(s->text, std::string_view(text, length));
}

// Entity declarations are the road to expansion bombs; resource documents need none.
void OnEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<ParseState*>(data)->Fail();
}

}  // namespace

std::optional<ResourceStrings> ParseResourceXml(std::string_view document) {
  // This limit also keeps the size within the int that XML_Parse takes.
  if (document.size() > kMaxResourceXml) return std::nullopt;
  // The encoding given here takes precedence over one declared in the document.
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                      &XML_ParserFree);
  if (!parser) return std::nullopt;
  ParseState state;
  state.parser = parser.get();
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDeclaration);
  XML_Status status =
      XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE);
  if (status != XML_STATUS_OK || state.failed) return std::nullopt;
  return std::move(state.strings);
}

}  // namespace Dorvik::Internal
