// What "brisko --version" prints: the project version, the build number the library puts
// into its errors, and the knowledge-base host its links go to. Never the query key.
#pragma once

#include <string>
#include <string_view>

namespace BriskoTool {

// Three lines: "brisko VERSION", "build N" and "knowledge base HOST".
std::string VersionText();

// The host of an address "scheme://host/path", or empty.
std::string_view HostOfAddress(std::string_view address);

}  // namespace BriskoTool
