// The strict base64url reader on arbitrary text, and the writer's round trip: any bytes
// written come back unchanged, and any text the reader accepts is written back the same.
// A misplaced character is named only in a text the reader refuses, and inside it. The
// writer, apart and over its own bytes, matches a plain one group at a time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "link/base64url.h"

namespace {

std::string PlainBase64Url(const uint8_t* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  for (size_t i = 0; i < size; i += 3) {
    const size_t left = size - i;
    const uint32_t group = uint32_t{data[i]} << 16 | (left > 1 ? uint32_t{data[i + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{data[i + 2]} : 0);
    text += kAlphabet[group >> 18];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

}  // namespace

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
  if (encoded != PlainBase64Url(data, size)) std::abort();
  std::string over(Brisko::Base64UrlLength(size), '?');
  std::copy(data, data + size, over.end() - static_cast<std::ptrdiff_t>(size));
  Brisko::WriteBase64Url(reinterpret_cast<const uint8_t*>(over.data() + over.size() - size), size, over.data());
  if (over != encoded) std::abort();
  std::vector<uint8_t> back;
  if (!Brisko::DecodeBase64Url(encoded, back)) std::abort();
  if (back != std::vector<uint8_t>(data, data + size)) std::abort();
  return 0;
}
