// SerPostQuery: the report request for the knowledge-base server, a form POST whose head is
// built once from its target, host and body.
#pragma once

#include <string>

#include "http_utils/query.h"

namespace Brisko::HttpUtils {

class SerPostQuery final : public Query {
 public:
  SerPostQuery(std::string target, std::string host, std::string body);

  const char* HeadData() const override { return head_.data(); }
  uint64_t HeadSize() const override { return head_.size(); }
  const char* BodyData() const override { return body_.data(); }
  uint64_t BodySize() const override { return body_.size(); }

 private:
  std::string target_;
  std::string host_;
  std::string body_;
  std::string head_;
};

}  // namespace Brisko::HttpUtils
