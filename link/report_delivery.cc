// Report delivery: the token becomes a report request for the knowledge-base server and
// joins the query queue, whose worker sends it in the background.
#include "link/report_delivery.h"

#include <memory>

#include "http_utils/http_request_head.h"
#include "http_utils/ser_post_query.h"
#include "link/encoded_link.h"
#include "network/report_endpoint.h"
#include "thread_utils/query_queue.h"

namespace Brisko {

Common::Error EnqueueSerPostQuery(const std::string& token) {
  std::string body = HttpUtils::BuildRequestBody(token);
  // The request goes to the base URL that also begins every link.
  std::string target(KnowledgeBaseLinkUtf8());
  auto query = std::make_shared<const HttpUtils::SerPostQuery>(std::move(target), Network::KnowledgeBaseHost(),
                                                               std::move(body));
  return QueryQueue::Instance().Push(std::move(query));
}

}  // namespace Brisko
