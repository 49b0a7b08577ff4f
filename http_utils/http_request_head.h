// The bytes of a report's HTTP/1.0 POST request: the head for a target, host and body
// length, and the form body that carries the encoded query text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Brisko::HttpUtils {

// "POST <target> HTTP/1.0", the form headers when the body is not empty, "Host:<host>",
// and the empty line; every line ends in CR LF and no other header is sent.
std::string BuildRequestHead(std::string_view target, std::string_view host, size_t bodyLength);

// "encoded=" followed by the encoded query text, with no line end.
std::string BuildRequestBody(std::string_view encodedText);

}  // namespace Brisko::HttpUtils
