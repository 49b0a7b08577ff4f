// Error descriptions for the brisko tool's messages.
#include "tools/brisko/error_message.h"

#include <cstring>

#include "core/common/utf.h"
#include "tools/brisko/output_format.h"

namespace BriskoTool {

// Starts from the error's own text, or its code when that is empty, then follows the cause links
// and appends the strerror text of the first POSIX record able to supply its number.
std::string DescribeError(const Common::Error& error) {
  std::string text = Common::ToUtf8(error.Text());
  if (text.empty()) text = "error " + Hex(error.Code(), 8);
  for (const Common::ErrorRecord* r = error.First(); r != nullptr; r = r->cause) {
    if (r->code == Common::kCodePosix && r->kind != nullptr && r->kind->GetIntParam != nullptr) {
      text += " (" + std::string(std::strerror(int(r->kind->GetIntParam(r, "code")))) + ")";
      break;
    }
  }
  return text;
}

}  // namespace BriskoTool
