// Events and the wait on several of them. Lock order: an event's mutex, then a waiter's.
#include "core/common/event.h"

#include <vector>

#include "core/common/posix_sync.h"

namespace Common {

// One per WaitForAnyEvent call, on the waiting thread's stack.
struct EventWaiter {
  pthread_cond_t wake;
  pthread_mutex_t lock;  // recursive; guards fired
  // The event that woke the wait, null while none has, kTimedOut once it ended unwoken.
  Event* fired = nullptr;

  static inline Event* const kTimedOut = reinterpret_cast<Event*>(~uintptr_t{0});

  EventWaiter();
  ~EventWaiter();
  EventWaiter(const EventWaiter&) = delete;
  EventWaiter& operator=(const EventWaiter&) = delete;
};

namespace {

class WaitForAnyEventHelperImpl final : public WaitForAnyEventHelper {
 public:
  explicit WaitForAnyEventHelperImpl(Event* event) : event_(event) {}
  Event* GetEvent() override { return event_; }

 private:
  Event* event_;
};

// Deletes the handles when the wait ends by any road, cancellation included.
class HandlesOwner {
 public:
  HandlesOwner(WaitForAnyEventHelper** handles, uint32_t count) : handles_(handles), count_(count) {}
  ~HandlesOwner() {
    for (uint32_t i = 0; i < count_; ++i) delete handles_[i];
  }
  HandlesOwner(const HandlesOwner&) = delete;
  HandlesOwner& operator=(const HandlesOwner&) = delete;

 private:
  WaitForAnyEventHelper** handles_;
  uint32_t count_;
};

// Registers one waiter on events in array order and takes it off them again on
// destruction, so no event keeps a pointer to a finished wait.
class Registration {
 public:
  Registration(EventWaiter* waiter, WaitForAnyEventHelper** handles) : waiter_(waiter), handles_(handles) {}
  ~Registration() {
    for (uint32_t i = 0; i < registered_; ++i) {
      Event* event = handles_[i]->GetEvent();
      Locked eventLock(&event->lock);
      std::erase(*event->waiters, waiter_);
    }
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  // Adds the waiter to the next event; true when that event was signalled and the waiter
  // took it.
  bool RegisterNext() {
    Event* event = handles_[registered_]->GetEvent();
    Locked eventLock(&event->lock);
    if (event->waiters == nullptr) event->waiters = new std::vector<EventWaiter*>;
    event->waiters->push_back(waiter_);
    ++registered_;
    if (!event->signalled) return false;
    Locked waiterLock(&waiter_->lock);
    if (waiter_->fired == nullptr) {
      waiter_->fired = event;
      event->signalled = event->manualReset;
    }
    return true;
  }

  // The index of the event that woke the waiter among those registered.
  uint32_t FiredIndex() const {
    Locked waiterLock(&waiter_->lock);
    for (uint32_t i = 0; i < registered_; ++i) {
      if (handles_[i]->GetEvent() == waiter_->fired) return i;
    }
    return kWaitTimedOut;
  }

 private:
  EventWaiter* waiter_;
  WaitForAnyEventHelper** handles_;
  uint32_t registered_ = 0;
};

// Waits until an event fires the waiter or milliseconds pass (0: not at all).
void Block(EventWaiter* waiter, uint32_t milliseconds) {
  Locked waiterLock(&waiter->lock);
  if (milliseconds == kWaitForever) {
    while (waiter->fired == nullptr) pthread_cond_wait(&waiter->wake, &waiter->lock);
    return;
  }
  if (milliseconds != 0)
    WaitUntil(&waiter->wake, &waiter->lock, milliseconds, [&] { return waiter->fired != nullptr; });
  // From here a Set passes this waiter by, so it consumes no auto-reset signal.
  if (waiter->fired == nullptr) waiter->fired = EventWaiter::kTimedOut;
}

}  // namespace

EventWaiter::EventWaiter() {
  InitMonotonicCondition(&wake);
  InitRecursiveMutex(&lock);
}

EventWaiter::~EventWaiter() {
  pthread_mutex_destroy(&lock);
  pthread_cond_destroy(&wake);
}

void Event::Init(bool manualResetEvent, bool initiallySignalled) {
  InitRecursiveMutex(&lock);
  waiters = nullptr;
  manualReset = manualResetEvent;
  signalled = initiallySignalled;
}

void Event::Destroy() {
  delete waiters;
  waiters = nullptr;
  pthread_mutex_destroy(&lock);
}

void Event::Set() {
  Locked eventLock(&lock);
  if (signalled) return;
  signalled = true;
  if (waiters == nullptr) return;
  for (EventWaiter* waiter : *waiters) {
    Locked waiterLock(&waiter->lock);
    if (waiter->fired != nullptr) continue;
    waiter->fired = this;
    pthread_cond_signal(&waiter->wake);
    if (!manualReset) {
      signalled = false;
      return;
    }
  }
}

void Event::Reset() {
  Locked eventLock(&lock);
  signalled = false;
}

WaitForAnyEventHelper* MakeWaitHandle(Event* event) { return new WaitForAnyEventHelperImpl(event); }

uint32_t WaitForAnyEvent(WaitForAnyEventHelper** handles, uint32_t count, uint32_t milliseconds) {
  if (count == 0) return kWaitTimedOut;
  HandlesOwner owner(handles, count);
  EventWaiter waiter;
  Registration registration(&waiter, handles);
  bool taken = false;
  for (uint32_t i = 0; i < count && !taken; ++i) taken = registration.RegisterNext();
  if (!taken) Block(&waiter, milliseconds);
  return registration.FiredIndex();
}

uint32_t WaitForAnyEvent(WaitForAnyEventHelper** handles, uint32_t count) {
  return WaitForAnyEvent(handles, count, kWaitForever);
}

}  // namespace Common
