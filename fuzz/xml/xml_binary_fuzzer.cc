// Reads arbitrary bytes as binary XML (after the magic). What the decoders accept
// must write back as version 1 and read again as the same tree, up to the zero units
// that end a written text (the decoder turns the two-byte form C0 80 into one).
#include <cstdlib>

#include "core/xml/xml_output.h"
#include "core/xml/xml_test_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Common;
  std::unique_ptr<XmlElement> root;
  binary_reader builder(root);
  XmlTest::StringInput input(std::string(reinterpret_cast<const char*>(data), size), size % 5 + 1);
  XmlReadStatus status = XmlReadStatus::kOk;
  const bool ok = ReadBinaryXml(builder, input, &status);
  if (ok != (status == XmlReadStatus::kOk)) std::abort();
  if (!ok || !root) return 0;
  // Version 2 may carry more attributes than version 1 can count.
  if (!IsWritableTree(*root, XmlForm::kBinary)) return 0;
  XmlTest::StringOutput output;
  if (!WriteBinaryXml(*root, output)) std::abort();
  XmlTest::Parsed again = XmlTest::Parse(output.data);
  XmlTest::CutAtZero(*root);
  if (!again.ok || !ElementsEqual(*root, *again.root)) std::abort();
  return 0;
}
