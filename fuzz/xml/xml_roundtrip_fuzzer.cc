// Parses a text document, writes it (compact, laid out, binary) and parses it again:
// compact text and binary give back the same tree, laid-out text is stable once read,
// and elements moved between two documents write and read back as the merged tree.
#include <cstdlib>

#include "core/xml/xml_test_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Common;
  const std::string document(reinterpret_cast<const char*>(data), size);
  if (document.rfind("BXML", 0) == 0) return 0;
  XmlTest::Parsed parsed = XmlTest::Parse(document);
  if (!parsed.ok) return 0;

  XmlTest::Parsed compact = XmlTest::Parse(XmlTest::Save(parsed.root.get(), kXmlSaveNoDeclaration));
  if (!compact.ok || !ElementsEqual(*parsed.root, *compact.root)) std::abort();

  const std::string laidOut = XmlTest::Save(parsed.root.get(), kXmlSaveLayout | kXmlSaveByteOrderMark);
  XmlTest::Parsed fromLayout = XmlTest::Parse(laidOut);
  if (!fromLayout.ok) std::abort();
  if (XmlTest::Save(fromLayout.root.get(), kXmlSaveLayout | kXmlSaveByteOrderMark) != laidOut) std::abort();

  XmlTest::Parsed binary = XmlTest::Parse(XmlTest::Save(parsed.root.get(), kXmlSaveBinary));
  if (!binary.ok) std::abort();
  XmlTest::CutAtZero(*parsed.root);
  if (!ElementsEqual(*parsed.root, *binary.root)) std::abort();

  // Elements moved from one document into another, and copied back, write and read
  // back as the merged tree; the documents are freed in the other order than read.
  if (!binary.root->children.empty()) {
    XmlElement& first = *binary.root->children.front();
    auto moved = RemoveChildElement(*binary.root, &first);
    if (!moved) std::abort();
    InsertChildElement(*compact.root, 0, std::move(moved));
    if (auto copy = CloneElement(*compact.root->children.front())) AppendChildElement(*binary.root, std::move(copy));
    binary.root.reset();
    XmlTest::Parsed merged = XmlTest::Parse(XmlTest::Save(compact.root.get(), kXmlSaveNoDeclaration));
    if (!merged.ok || !ElementsEqual(*compact.root, *merged.root)) std::abort();
  }
  return 0;
}
