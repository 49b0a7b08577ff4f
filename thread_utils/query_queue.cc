// The query queue and its worker. The items event only shortens the worker's waits: it
// looks at the queue itself before each wait and resets the event after each Pop, so no
// pushed query is missed.
#include "thread_utils/query_queue.h"

#include <new>
#include <string>
#include <utility>

#include "http_utils/http_query_sending.h"
#include "network/report_endpoint.h"

namespace Brisko {
namespace {

constexpr Common::SourceFile kSource{"thread_utils/query_queue"};

constexpr uint32_t kQueueFull = 0x2110004;
constexpr uint32_t kQueueEmpty = 0x2110005;

// Made at load, so it outlives the queue, which is made later and destroyed first.
std::mutex g_observerLock;
std::function<void(const Delivery&)> g_observer;

void Notify(const Delivery& delivery) {
  const std::lock_guard<std::mutex> lock(g_observerLock);
  if (g_observer) g_observer(delivery);
}

}  // namespace

void SetDeliveryObserver(std::function<void(const Delivery&)> observer) {
  const std::lock_guard<std::mutex> lock(g_observerLock);
  g_observer = std::move(observer);
}

QueryQueue& QueryQueue::Instance() {
  static QueryQueue queue;
  return queue;
}

QueryQueue::QueryQueue() {
  items_.Init(false, false);
  stop_.Init(false, false);
  pushSignal_ = &items_;
  pushSignal_->Reset();
  worker_ = std::make_unique<Common::Thread>(&QueryQueue::WorkerProc, this);
}

QueryQueue::~QueryQueue() {
  stopping_.store(true);
  stop_.Set();
  // Handle 0: the thread was never created, and there is nothing to wait for.
  if (worker_->GetHandle() != 0 && !worker_->Wait(kStopWaitMs)) {
    // A server that keeps a send waiting must not keep the unload waiting as well.
    {
      const std::lock_guard<std::mutex> lock(sendingLock_);
      interrupting_ = true;
      if (sending_ != nullptr) sending_->Interrupt();
    }
    worker_->Join();
  }
  worker_.reset();
  queries_.clear();
  stop_.Destroy();
  items_.Destroy();
}

Common::Error QueryQueue::Push(HttpUtils::QueryPointer query) {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  if (queries_.size() >= kCapacity) return Common::Error(kQueueFull, kSource.At("Push", 78));
  queries_.push_back(std::move(query));
  if (pushSignal_ != nullptr) pushSignal_->Set();
  return Common::Success();
}

size_t QueryQueue::Size() {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  return queries_.size();
}

bool QueryQueue::Empty() {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  return queries_.empty();
}

HttpUtils::QueryPointer QueryQueue::Pop() {
  if (queries_.empty()) throw Common::Error(kQueueEmpty, kSource.At("Pop", 92));
  HttpUtils::QueryPointer query = std::move(queries_.front());
  queries_.pop_front();
  return query;
}

uint32_t QueryQueue::WorkerProc(void* queue) { return static_cast<QueryQueue*>(queue)->Work(); }

uint32_t QueryQueue::Work() {
  for (;;) {
    if (Empty()) {
      Common::WaitForAnyEventHelper* handles[2] = {Common::MakeWaitHandle(&stop_), Common::MakeWaitHandle(pushSignal_)};
      Common::WaitForAnyEvent(handles, 2, Common::kWaitForever);
      if (stopping_.load()) return 0;
    }
    HttpUtils::QueryPointer query;
    {
      const std::lock_guard<std::recursive_mutex> lock(lock_);
      try {
        query = Pop();
      } catch (const Common::Error& error) {
        if (error.Code() == kQueueEmpty) continue;  // a spurious wake-up
        return error.Code();
      }
      pushSignal_->Reset();
    }
    if (stopping_.load()) return 0;  // dropped unsent
    try {
      Send(*query);
    } catch (const std::bad_alloc&) {
      // Fails like any other send; the host process must not end over a report.
    }
  }
}

void QueryQueue::Send(const HttpUtils::Query& query) {
  Network::TCPSocket socket;
  // Published for the interrupt at destruction while the send runs, and withdrawn on
  // every way out, before the socket goes.
  class Published {
   public:
    Published(QueryQueue& queue, Network::TCPSocket& socket) : queue_(queue) {
      const std::lock_guard<std::mutex> lock(queue_.sendingLock_);
      if (queue_.interrupting_) socket.Interrupt();
      queue_.sending_ = &socket;
    }
    ~Published() {
      const std::lock_guard<std::mutex> lock(queue_.sendingLock_);
      queue_.sending_ = nullptr;
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

   private:
    QueryQueue& queue_;
  };
  std::string statusLine;
  Common::Error outcome;
  {
    const Published published(*this, socket);
    outcome = HttpUtils::SendInsecureHttpQuery(query, Network::ReportHost(), Network::ReportPort(), socket,
                                               &statusLine);
  }
  socket.Close();
  // The outcome goes no further than an observer: a failed query is neither retried nor
  // reported.
  Notify({query, outcome, statusLine});
}

}  // namespace Brisko
