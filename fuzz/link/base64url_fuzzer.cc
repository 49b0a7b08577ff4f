// The strict base64url reader on arbitrary text, and the writer's round trip: any bytes
// written come back unchanged, and any text the reader accepts is written back the same.
// A misplaced character is named only in a text the reader refuses, and inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "link/base64url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> bytes;
  const size_t misplaced = Brisko::FirstMisplacedBase64UrlChar(text);
  if (misplaced != std::string_view::npos && misplaced >= size) std::abort();
  if (Brisko::DecodeBase64Url(text, bytes)) {
    if (misplaced != std::string_view::npos) std::abort();
    if (bytes.size() > size / 4 * 3) std::abort();
    if (Brisko::EncodeBase64Url(bytes.data(), bytes.size()) != text) std::abort();
  } else if (!bytes.empty()) {
    std::abort();
  }

  const std::string encoded = Brisko::EncodeBase64Url(data, size);
  std::vector<uint8_t> back;
  if (!Brisko::DecodeBase64Url(encoded, back)) std::abort();
  if (back != std::vector<uint8_t>(data, data + size)) std::abort();
  return 0;
}
