// Reads arbitrary bytes as an XML document (text, or binary after the magic): the
// reader must refuse or accept without crashing, and what it accepts must be a
// well-formed tree within the limits.
#include <cstdlib>

#include "core/xml/xml_test_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Common;
  // Short reads exercise the buffer's refills at every byte.
  XmlTest::Parsed parsed =
      XmlTest::Parse(std::string(reinterpret_cast<const char*>(data), size), size % 7 + 1);
  if (parsed.ok != (parsed.status == XmlReadStatus::kOk)) std::abort();
  if (parsed.line == 0 || parsed.column == 0) std::abort();
  if (!parsed.ok) return 0;
  if (!parsed.root || ElementDepth(*parsed.root) > kMaxXmlDepth) std::abort();
  auto copy = CloneElement(*parsed.root);
  if (!copy || !ElementsEqual(*copy, *parsed.root)) std::abort();
  return 0;
}
