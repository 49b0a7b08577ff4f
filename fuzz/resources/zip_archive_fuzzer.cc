// Resource archives over arbitrary bytes: opening and reading the entries the library
// asks for must stay bounded and never crash.
#include <cstdint>
#include <vector>

#include "platform/dorvik/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto archive = Dorvik::Internal::ZipArchive::Open(std::vector<unsigned char>(data, data + size));
  if (archive == nullptr) return 0;
  for (const char* name : {"brisko.msg", "resource.xml", "locales", "de/brisko.msg", "de/resource.xml"})
    archive->Read(name);
  return 0;
}
