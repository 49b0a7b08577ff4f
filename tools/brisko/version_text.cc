// The version lines, from the build's version, the library's build number and the
// catalogue's link base, so that they show what this build really uses.
#include "tools/brisko/version_text.h"

#include "core/common/build_number.h"
#include "core/common/utf.h"
#include "resources/message_catalogue.h"
#include "resources/message_ids.h"

namespace BriskoTool {

std::string_view HostOfAddress(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::string_view rest = address.substr(scheme + 3);
  return rest.substr(0, rest.find('/'));
}

std::string VersionText() {
  const std::string base = Common::ToUtf8(Brisko::LookupMessage(Brisko::Msg::kKnowledgeBaseLink));
  const std::string_view host = HostOfAddress(base);
  return std::string("brisko ") + BRISKO_VERSION + "\nbuild " + std::to_string(Common::kBuildNumber) +
         "\nknowledge base " + (host.empty() ? std::string("(none)") : std::string(host)) + "\n";
}

}  // namespace BriskoTool
