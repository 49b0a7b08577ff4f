// Writing query parameters and the number texts inside them.
#include "link/query_text.h"

#include "core/common/number_text.h"

namespace Brisko {

// Appends parameters and number texts to a query string. Numbers are formatted in a stack buffer
// and copied by the returned length, which keeps the terminator out of the text. The early return
// on an empty value lets callers pass optional values unchecked.
void AppendParam(std::string& text, uint32_t key, std::string_view value) {
  if (value.empty()) return;
  char digits[Common::kNumberTextCapacity];
  const size_t n = Common::FormatDecimal32(key, digits, Common::kNumberTerminate);
  text.append(digits, n);
  text += "=\"";
  text += value;
  text += "\";";
}

std::string DecimalText(uint32_t value) {
  char digits[Common::kNumberTextCapacity];
  return std::string(digits, Common::FormatDecimal32(value, digits, Common::kNumberTerminate));
}

void AppendHex32(std::string& text, uint32_t value) {
  char digits[Common::kNumberTextCapacity];
  text.append(digits, Common::FormatHex(value, digits, Common::kHexPrefix | Common::kNumberTerminate));
}

void AppendHex64(std::string& text, uint64_t value) {
  char digits[Common::kNumberTextCapacity];
  // The argument's type sets the width: 7 gives 16 digits here and 8 in AppendHex32.
  text.append(digits, Common::FormatHex(value, digits, Common::kHexPrefix | Common::kNumberTerminate));
}

}  // namespace Brisko
