// Common::Thread on POSIX threads. The object and the running thread share a control
// block; whichever lets go last frees it, so either may outlive the other.
#include "core/common/thread.h"

#include <sched.h>
#include <signal.h>

#include <atomic>

#include "core/common/posix_sync.h"

namespace Common {

struct ThreadControl {
  pthread_t handle = 0;
  pthread_mutex_t lock;
  pthread_cond_t finished;
  std::atomic<int64_t> references{2};
  ThreadEntry entry = nullptr;
  void* argument = nullptr;
  uint32_t exitCode = kNoExitCode;
  bool done = false;
};

namespace {

void DropReference(ThreadControl* control) {
  if (control->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  pthread_cond_destroy(&control->finished);
  pthread_mutex_destroy(&control->lock);
  delete control;
}

// Runs when the start routine leaves by any road: entry returned, the thread was
// cancelled or it ended itself (both unwind the stack), so waiters learn of every end.
class FinishOnExit {
 public:
  explicit FinishOnExit(ThreadControl* control) : control_(control) {}
  ~FinishOnExit() {
    {
      Locked lock(&control_->lock);
      control_->done = true;
      pthread_cond_broadcast(&control_->finished);
    }
    DropReference(control_);
  }
  FinishOnExit(const FinishOnExit&) = delete;
  FinishOnExit& operator=(const FinishOnExit&) = delete;

 private:
  ThreadControl* control_;
};

// Cancellation stays deferred: a thread is cancelled only at a cancellation point, where
// the unwinding runs the entry's destructors, never in the middle of an allocation.
void* StartRoutine(void* raw) {
  auto* control = static_cast<ThreadControl*>(raw);
  { Locked lock(&control->lock); }  // the creator holds it until the handle is stored
  FinishOnExit finish(control);
  const uint32_t code = control->entry(control->argument);
  Locked lock(&control->lock);
  control->exitCode = code;
  return nullptr;
}

bool IsSelf(const ThreadControl* control) {
  return control->handle != 0 && pthread_equal(control->handle, pthread_self());
}

}  // namespace

Thread::Thread(ThreadEntry entry, void* argument) : control_(new ThreadControl) {
  control_->entry = entry;
  control_->argument = argument;
  pthread_mutex_init(&control_->lock, nullptr);
  InitMonotonicCondition(&control_->finished);

  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  bool started;
  {
    Locked lock(&control_->lock);
    pthread_t created;
    started = pthread_create(&created, nullptr, StartRoutine, control_) == 0;
    if (started) control_->handle = created;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (!started) DropReference(control_);  // the reference meant for the thread
}

Thread::~Thread() {
  {
    Locked lock(&control_->lock);
    if (control_->handle != 0) pthread_detach(control_->handle);
    control_->handle = 0;
  }
  DropReference(control_);
}

void Thread::Join() {
  const pthread_t handle = GetHandle();
  if (handle == 0) return;
  pthread_join(handle, nullptr);
  Locked lock(&control_->lock);
  control_->handle = 0;
}

bool Thread::Wait(uint32_t milliseconds) {
  bool done;
  {
    Locked lock(&control_->lock);
    WaitUntil(&control_->finished, &control_->lock, milliseconds, [&] { return control_->done; });
    done = control_->done;
  }
  if (done) Join();
  return done;
}

void Thread::Terminate() {
  pthread_t handle;
  bool self;
  {
    // Let go before cancelling: the ending thread takes the lock to report its end.
    Locked lock(&control_->lock);
    if (control_->done) return;
    handle = control_->handle;
    self = IsSelf(control_);
  }
  if (self) pthread_exit(nullptr);  // unwinds through the start routine, which reports the end
  if (handle == 0) return;
  pthread_cancel(handle);
  pthread_join(handle, nullptr);
  Locked lock(&control_->lock);
  control_->handle = 0;
}

pthread_t Thread::GetHandle() {
  Locked lock(&control_->lock);
  return control_->handle;
}

namespace {

struct PriorityRange {
  int minimum;
  int maximum;
  int middle() const { return (minimum + maximum) / 2; }
};

PriorityRange RangeOf(int policy) {
  return {sched_get_priority_min(policy), sched_get_priority_max(policy)};
}

}  // namespace

void Thread::SetPriority(int level) {
  Locked lock(&control_->lock);
  int policy;
  sched_param param;
  if (!control_->done && control_->handle != 0 &&
      pthread_getschedparam(control_->handle, &policy, &param) == 0) {
    const PriorityRange range = RangeOf(policy);
    switch (level) {
      case kThreadPriorityLowest: param.sched_priority = range.minimum; break;
      case kThreadPriorityBelowNormal: param.sched_priority = range.middle() - 1; break;
      case kThreadPriorityNormal: param.sched_priority = range.middle(); break;
      case kThreadPriorityHighest: param.sched_priority = range.maximum; break;
      default: break;
    }
    pthread_setschedparam(control_->handle, policy, &param);
  }
}

int Thread::GetPriority() {
  Locked lock(&control_->lock);
  int level = kThreadPriorityNormal;
  int policy;
  sched_param param;
  if (!control_->done && control_->handle != 0 &&
      pthread_getschedparam(control_->handle, &policy, &param) == 0) {
    const PriorityRange range = RangeOf(policy);
    const int p = param.sched_priority;
    // Tested in this order, so a policy with a single priority reports the lowest level.
    if (p <= range.minimum) level = kThreadPriorityLowest;
    else if (p < range.middle()) level = kThreadPriorityBelowNormal;
    else if (p >= range.maximum) level = kThreadPriorityHighest;
  }
  return level;
}

uint32_t Thread::GetExitCode() {
  Locked lock(&control_->lock);
  return control_->exitCode;
}

}  // namespace Common
