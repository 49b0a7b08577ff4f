// Handing a report token to the delivery queue.
#pragma once

#include <string>

#include <brisko/error.h>

namespace Brisko {

// Queues the report; fails only when the queue is full.
Common::Error EnqueueSerPostQuery(const std::string& token);

}  // namespace Brisko
