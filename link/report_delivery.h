// Handing a report token to the delivery queue.
#pragma once

#include <string>

#include <brisko/error.h>

namespace Brisko {

// Wraps the token in a report request and queues it, making the queue and starting its
// worker on first use; fails only when the queue is full. The send happens later, on the
// worker thread, and its outcome reaches no caller.
Common::Error EnqueueSerPostQuery(const std::string& token);

}  // namespace Brisko
