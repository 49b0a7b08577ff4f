// Brisko::HttpUtils::Query: a complete HTTP request, head and body, as the report sender
// writes it. Queries are immutable and shared between the queue and its worker.
#pragma once

#include <cstdint>
#include <memory>

namespace Brisko::HttpUtils {

class Query {
 public:
  virtual const char* HeadData() const = 0;
  virtual uint64_t HeadSize() const = 0;
  virtual const char* BodyData() const = 0;
  virtual uint64_t BodySize() const = 0;
  virtual ~Query() = default;
};

using QueryPointer = std::shared_ptr<const Query>;

}  // namespace Brisko::HttpUtils
