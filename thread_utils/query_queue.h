// QueryQueue: the bounded first-in-first-out queue of report queries and the one worker
// thread that sends them, one after another, to the knowledge-base server.
//
// Threads: Push may be called from any thread. The worker runs with every signal blocked
// and never holds the queue's lock while it waits or sends. Destruction stops the worker
// within a bound: it waits for a send in progress at most kStopWaitMs, then interrupts
// that send's connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include <brisko/error.h>

#include "core/common/event.h"
#include "core/common/thread.h"
#include "http_utils/query.h"
#include "network/tcp_socket.h"

namespace Brisko {

class QueryQueue {
 public:
  static constexpr size_t kCapacity = 100;
  // How long destruction waits for a send in progress before it interrupts it.
  static constexpr uint32_t kStopWaitMs = 2'000;

  // The process's one queue, made (and its worker started) by the first call and
  // destroyed when the library is unloaded or the process exits.
  static QueryQueue& Instance();

  // Starts the worker; when the thread cannot be created the queue still accepts queries
  // until it is full.
  QueryQueue();
  // Stops the worker (see above) and drops the queries still waiting, unsent.
  ~QueryQueue();
  QueryQueue(const QueryQueue&) = delete;
  QueryQueue& operator=(const QueryQueue&) = delete;

  // Appends query, or returns the queue-full error (0x2110004) when kCapacity queries
  // wait already.
  Common::Error Push(HttpUtils::QueryPointer query);
  // The number of queries waiting (not counting one being sent).
  size_t Size();

 private:
  static uint32_t WorkerProc(void* queue);
  uint32_t Work();
  bool Empty();
  // With the lock held: the front query; throws the queue-empty error (0x2110005).
  HttpUtils::QueryPointer Pop();
  void Send(const HttpUtils::Query& query);

  Common::Event items_;
  Common::Event stop_;
  std::atomic<bool> stopping_{false};
  std::deque<HttpUtils::QueryPointer> queries_;
  std::recursive_mutex lock_;
  Common::Event* pushSignal_ = nullptr;

  // The socket of the send in progress, for the interrupt at destruction.
  std::mutex sendingLock_;
  Network::TCPSocket* sending_ = nullptr;
  bool interrupting_ = false;

  std::unique_ptr<Common::Thread> worker_;  // last: started once everything above exists
};

// What the worker learnt from one send: the query, the outcome (success, or an error of
// the HTTP sender) and the status line it read, if any.
struct Delivery {
  const HttpUtils::Query& query;
  const Common::Error& outcome;
  std::string_view statusLine;
};

// Called on the worker thread after every send, outside the queue's lock; an empty
// function removes it. Once this returns, the previous observer is no longer running and
// will not be called again. Internal to the library, for the tool and tests.
void SetDeliveryObserver(std::function<void(const Delivery&)> observer);

}  // namespace Brisko
