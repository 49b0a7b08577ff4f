// ParseUnsigned on arbitrary 8-bit and 16-bit text: no crash, and a decimal text that it
// accepts reads back the number it names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/common/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the radix; the rest is the text.
  const unsigned radix = data[0] % 40;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  uint64_t value = 0;
  const bool ok = Common::ParseUnsigned(text, radix, value);

  // The same units as 16-bit text give the same answer.
  std::u16string wide(text.begin(), text.end());
  for (char16_t& unit : wide) unit = static_cast<unsigned char>(unit);
  uint64_t wideValue = 0;
  if (Common::ParseUnsigned(std::u16string_view(wide), radix, wideValue) != ok || wideValue != value) std::abort();

  // Plain decimal digits that were accepted must give their own value.
  if (ok && radix == 10 && !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
    char formatted[Common::kNumberTextCapacity];
    std::string digits(text.substr(std::min(text.find_first_not_of('0'), text.size() - 1)));
    if (value <= UINT32_MAX) {
      const size_t n = Common::FormatDecimal32(static_cast<uint32_t>(value), formatted, Common::kNumberTerminate);
      if (std::string_view(formatted, n) != digits) std::abort();
    }
  }
  return 0;
}
