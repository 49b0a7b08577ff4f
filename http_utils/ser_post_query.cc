// The report request: its head is computed once, here, and never changes afterwards.
#include "http_utils/ser_post_query.h"

#include <utility>

#include "http_utils/http_request_head.h"

namespace Brisko::HttpUtils {

SerPostQuery::SerPostQuery(std::string target, std::string host, std::string body)
    : target_(std::move(target)),
      host_(std::move(host)),
      body_(std::move(body)),
      head_(BuildRequestHead(target_, host_, body_.size())) {}

}  // namespace Brisko::HttpUtils
