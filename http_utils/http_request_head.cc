// Builds the request head and body of a report.
#include "http_utils/http_request_head.h"

namespace Brisko::HttpUtils {

// Content-Length repeats bodyLength as given, so it must equal the size of the body sent after
// this head.
std::string BuildRequestHead(std::string_view target, std::string_view host, size_t bodyLength) {
  std::string head;
  // The fixed text and a 20-digit length take at most 110 bytes, so the appends never reallocate.
  head.reserve(target.size() + host.size() + 128);
  head.append("POST ").append(target).append(" HTTP/1.0\r\n");
  if (bodyLength != 0) {
    head.append("Content-Type:application/x-www-form-urlencoded\r\n");
    head.append("Content-Length:").append(std::to_string(bodyLength)).append("\r\n");
  }
  head.append("Host:").append(host).append("\r\n");
  head.append("\r\n");
  return head;
}

// The text is not escaped here, so it must already be form-safe.
std::string BuildRequestBody(std::string_view encodedText) {
  std::string body("encoded=");
  body.append(encodedText);
  return body;
}

}  // namespace Brisko::HttpUtils
