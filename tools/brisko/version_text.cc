// The version lines, from the build's version, the library's module tag and the
// catalogue's link base, so that they show what this build really uses.
#include "tools/brisko/version_text.h"

#include "core/common/error.h"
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
  // The module tag ends in the build number: "brisko_glxa64_<build>".
  const std::string_view tag = Common::kModuleTag;
  const std::string_view build = tag.substr(tag.rfind('_') + 1);
  const std::string base = Common::ToUtf8(Brisko::LookupMessage(Brisko::Msg::kKnowledgeBaseLink));
  const std::string_view host = HostOfAddress(base);
  return std::string("brisko ") + BRISKO_VERSION + "\nbuild " + std::string(build) + "\nknowledge base " +
         (host.empty() ? std::string("(none)") : std::string(host)) + "\n";
}

}  // namespace BriskoTool
