// The resource document reader over arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "platform/dorvik/resource_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Dorvik::Internal::ParseResourceXml(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
