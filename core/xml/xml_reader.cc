// The text XML reader: builds the element tree from the tokens, with duplicate
// attribute, end-tag and depth checks, and hands binary documents to their reader.
#include "core/xml/xml_reader.h"

#include <vector>

#include "core/include/file/file.h"
#include "core/xml/binary_xml.h"
#include "core/xml/xml_tokenizer.h"

namespace Common {

namespace {

using Kind = XmlTokenKind;

struct OpenElement {
  XmlElement* element;
  bool preserve;
};

// Reads the attributes of the element on top of the stack up to the end of its start
// tag. Returns false on failure; empty is set for "/>".
bool ReadAttributes(XmlTokenizer& tokens, OpenElement& open, bool& empty) {
  for (;;) {
    switch (tokens.Kind()) {
      case Kind::kEmptyClose:
        tokens.Next();
        empty = true;
        return true;
      case Kind::kTagClose:
        tokens.Next();
        empty = false;
        return true;
      case Kind::kAttributeName: {
        std::string name(tokens.NameText());
        auto& attributes = open.element->attributes;
        if (attributes.find(name) != attributes.end()) return false;
        if (tokens.Next() != Kind::kAttributeValue) return false;
        std::u16string value;
        while (tokens.Next() == Kind::kText) value += tokens.ValueText();
        if (name == "xml:space" && value == u"preserve") {
          open.preserve = true;
          tokens.SetPreserve(true);
        }
        attributes.emplace(std::move(name), std::move(value));
        break;
      }
      default:
        return false;
    }
  }
}

// Parses the root element, whose start-tag name is the current token's, and its
// content. Elements are kept on an explicit stack, so nesting costs no call depth.
bool ReadElementTree(XmlTokenizer& tokens, XmlElement& root, XmlReadStatus& status) {
  std::vector<OpenElement> open{{&root, false}};
  tokens.Next();
  bool inTag = true;
  while (!open.empty()) {
    OpenElement& top = open.back();
    if (inTag) {
      bool empty = false;
      if (!ReadAttributes(tokens, top, empty)) return false;
      inTag = false;
      if (empty) {
        open.pop_back();
        if (!open.empty()) tokens.SetPreserve(open.back().preserve);
      }
      continue;
    }
    switch (tokens.Kind()) {
      case Kind::kEndTag:
        if (tokens.NameText() != top.element->name) return false;
        if (tokens.Next() != Kind::kTagClose) return false;
        // The token after the end tag is still read with this element's setting.
        tokens.Next();
        open.pop_back();
        if (!open.empty()) tokens.SetPreserve(open.back().preserve);
        break;
      case Kind::kStartTag: {
        if (open.size() >= kMaxXmlDepth) {
          status = XmlReadStatus::kTooDeep;
          return false;
        }
        XmlElement* child =
            AppendChildElement(*top.element, std::make_unique<XmlElement>(std::string(tokens.NameText())));
        const bool preserve = top.preserve;
        open.push_back({child, preserve});
        tokens.Next();
        inTag = true;
        break;
      }
      case Kind::kText:
        top.element->texts.back() += tokens.ValueText();
        tokens.Next();
        break;
      default:
        return false;
    }
  }
  return true;
}

bool ReadTextDocument(XmlTokenizer& tokens, std::unique_ptr<XmlElement>& root, i_file& input,
                      XmlReadStatus& status) {
  root = std::make_unique<XmlElement>(std::string(tokens.NameText()));
  if (!ReadElementTree(tokens, *root, status)) return false;
  // White space after a root that preserves it came through as text: it is still
  // only the space after the document.
  if (tokens.Kind() == Kind::kText && tokens.TextIsPreservedSpace()) {
    tokens.SetPreserve(false);
    tokens.Next();
  }
  return tokens.Kind() == Kind::kEnd;
}

}  // namespace

bool ParseXmlDocument(std::unique_ptr<XmlElement>& root, i_file& input, uint64_t& line,
                      uint64_t& column, XmlReadStatus* status) {
  root.reset();
  XmlTokenizer tokens(input);
  XmlReadStatus reason = XmlReadStatus::kMalformed;
  bool ok = false;
  switch (tokens.Next()) {
    case Kind::kStartTag:
      ok = ReadTextDocument(tokens, root, input, reason);
      break;
    case Kind::kBinaryMagic: {
      binary_reader builder(root);
      ok = ReadBinaryXml(builder, input, &reason);
      // A binary document without a root element holds nothing to use.
      if (ok && !root) {
        ok = false;
        reason = XmlReadStatus::kBadBinary;
      }
      break;
    }
    default:
      break;
  }
  if (tokens.TooLarge()) {
    ok = false;
    reason = XmlReadStatus::kTooLarge;
  } else if (input.ErrorPending()) {
    ok = false;
    reason = XmlReadStatus::kInputError;
  }
  line = tokens.Line();
  column = tokens.Column() + 1;
  if (status) *status = ok ? XmlReadStatus::kOk : reason;
  return ok;
}

}  // namespace Common
