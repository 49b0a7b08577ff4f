// Common::Thread with real threads: waiting, exit codes, cancellation from outside and
// from within, detaching at destruction, the blocked signals and the priority levels.
#include "core/common/thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "core/common/event.h"

namespace Common {
namespace {

using namespace std::chrono_literals;

// Runs real threads whose entries park on a Gate or record what they see in a struct shared with
// the test. A typical test starts the thread, acts on its Thread object from outside while the
// gate is closed, then opens the gate, waits for the end and checks handle, exit code and shared
// flags. Shared structs are declared ahead of the Thread that uses them, because a new thread may
// touch them before its constructor has returned. The Thread destructor only detaches, so what an
// entry uses has to outlive the thread itself, not just its object.
constexpr uint32_t kGenerousMs = 10000;

// A manual-reset event a thread blocks on until the test opens it.
class Gate {
 public:
  // Starts closed. Being manual-reset it stays open once opened, so a thread that arrives after
  // Open passes as well and no test has to order the two.
  Gate() { event_.Init(true, false); }
  ~Gate() { event_.Destroy(); }
  void Open() { event_.Set(); }
  uint32_t Pass(uint32_t milliseconds = kWaitForever) {
    WaitForAnyEventHelper* handle = MakeWaitHandle(&event_);
    return WaitForAnyEvent(&handle, 1, milliseconds);
  }
  // Reads the waiter list under the event's own lock, since threads enter and leave it
  // concurrently; no list counts as 0. Had a cancelled wait kept that lock, this call would hang.
  size_t Waiters() {
    pthread_mutex_lock(&event_.lock);
    const size_t count = event_.waiters == nullptr ? 0 : event_.waiters->size();
    pthread_mutex_unlock(&event_.lock);
    return count;
  }
  bool Signalled() {
    pthread_mutex_lock(&event_.lock);
    const bool signalled = event_.signalled;
    pthread_mutex_unlock(&event_.lock);
    return signalled;
  }

 private:
  Event event_;
};

// The result 42 differs from kNoExitCode, so reading it back proves that the entry returned.
uint32_t PassGateThenReturn42(void* gate) {
  static_cast<Gate*>(gate)->Pass();
  return 42;
}

TEST(Thread, WaitTimesOutWhileRunningAndJoinsOnceEntryReturned) {
  Gate gate;
  Thread thread(PassGateThenReturn42, &gate);
  EXPECT_NE(thread.GetHandle(), pthread_t{0});
  EXPECT_FALSE(thread.Wait(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(thread.Wait(50));
  // Only a lower bound is checked, 5 ms under the requested 50, because a busy machine may wake
  // the caller arbitrarily late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  EXPECT_EQ(thread.GetExitCode(), kNoExitCode);

  gate.Open();
  // A successful Wait also joins, so the handle is 0 from here on and the calls below have to cope
  // without a thread.
  EXPECT_TRUE(thread.Wait(kGenerousMs));
  EXPECT_EQ(thread.GetExitCode(), 42u);
  EXPECT_EQ(thread.GetHandle(), pthread_t{0});
  EXPECT_TRUE(thread.Wait(0));
  thread.Join();       // already joined: returns at once
  thread.Terminate();  // already done: changes nothing
  EXPECT_EQ(thread.GetExitCode(), 42u);
}

struct SignalMasks {
  sigset_t thread;
  std::atomic<bool> read{false};
};

uint32_t ReadSignalMask(void* masks) {
  auto* m = static_cast<SignalMasks*>(masks);
  // With a null new set this only queries the mask; SIG_BLOCK then has no effect.
  pthread_sigmask(SIG_BLOCK, nullptr, &m->thread);
  m->read = true;
  return 0;
}

TEST(Thread, StartsWithEverySignalBlockedAndLeavesTheCallersMask) {
  sigset_t before;
  // The caller's mask is sampled on both sides of the constructor: a new thread inherits its
  // creator's mask, so blocking signals for it must not leak into the caller.
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  SignalMasks masks;
  Thread thread(ReadSignalMask, &masks);
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  // The join inside Wait makes the plain sigset_t readable here without a race.
  ASSERT_TRUE(thread.Wait(kGenerousMs));
  ASSERT_TRUE(masks.read);
  // SIGKILL and SIGSTOP are absent because POSIX lets no thread block them.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE, SIGCHLD}) {
    EXPECT_TRUE(sigismember(&masks.thread, signal)) << signal;
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
}

// ThreadSanitizer's runtime loses track of a thread cancelled inside an intercepted system
// call other than a condition wait, and then reports races on the locks the thread takes
// while it unwinds; that build leaves such cases out.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRISKO_CANCEL_ONLY_IN_CONDITION_WAITS 1
#endif
#endif

struct Blocked {
  Gate gate;
  Gate otherGate;
  Thread* other = nullptr;  // passes otherGate
  std::atomic<bool> entered{false};
  std::atomic<bool> returned{false};
};

TEST(Thread, TerminateEndsAThreadBlockedAtACancellationPoint) {
  struct Case {
    const char* name;
    ThreadEntry entry;
  };
  const Case cases[] = {
      {"waiting for an event",
       [](void* raw) -> uint32_t {
         auto* b = static_cast<Blocked*>(raw);
         // Set before the blocking call, so Terminate may come while the thread is still on its
         // way into the wait; a deferred cancel stays pending until then.
         b->entered = true;
         b->gate.Pass();
         b->returned = true;
         return 1;
       }},
#ifndef BRISKO_CANCEL_ONLY_IN_CONDITION_WAITS
      {"sleeping",
       [](void* raw) -> uint32_t {
         auto* b = static_cast<Blocked*>(raw);
         b->entered = true;
         std::this_thread::sleep_for(1h);
         b->returned = true;
         return 1;
       }},
#endif
      {"waiting for another thread",
       [](void* raw) -> uint32_t {
         auto* b = static_cast<Blocked*>(raw);
         b->entered = true;
         // The other thread stands at a closed gate, so this one-hour wait cannot end by itself
         // during the test.
         b->other->Wait(3600 * 1000);
         b->returned = true;
         return 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blocked blocked;
    Thread other(PassGateThenReturn42, &blocked.otherGate);
    // Assigned before the second thread starts, which may read the pointer at once.
    blocked.other = &other;
    Thread thread(c.entry, &blocked);
    while (!blocked.entered) std::this_thread::sleep_for(1ms);
    // Terminate joins before it returns, so the flags and the event are checked after the thread
    // has unwound.
    thread.Terminate();
    EXPECT_EQ(thread.GetHandle(), pthread_t{0});
    EXPECT_TRUE(thread.Wait(0));
    EXPECT_FALSE(blocked.returned);
    EXPECT_EQ(thread.GetExitCode(), kNoExitCode);
    // A cancelled wait leaves nothing registered on its event.
    EXPECT_EQ(blocked.gate.Waiters(), 0u);
    blocked.gate.Open();
    EXPECT_TRUE(blocked.gate.Signalled());
    // A thread cancelled inside another's Wait leaves that thread's lock free.
    blocked.otherGate.Open();
    EXPECT_TRUE(other.Wait(kGenerousMs));
    EXPECT_EQ(other.GetExitCode(), 42u);
  }
}

// The thread starts inside the constructor, before self can be assigned; the start gate holds it
// back until the pointer is set.
struct SelfEnding {
  Gate start;
  Thread* self = nullptr;
  std::atomic<bool> afterTerminate{false};
};

uint32_t TerminateSelf(void* raw) {
  auto* s = static_cast<SelfEnding*>(raw);
  s->start.Pass();
  s->self->Terminate();
  s->afterTerminate = true;
  return 7;
}

TEST(Thread, TerminateOnItselfEndsTheThreadAtOnce) {
  SelfEnding s;
  Thread thread(TerminateSelf, &s);
  s.self = &thread;
  s.start.Open();
  // A thread cannot join itself, so after its own Terminate the join is still left to this Wait.
  EXPECT_TRUE(thread.Wait(kGenerousMs));
  EXPECT_FALSE(s.afterTerminate);
  EXPECT_EQ(thread.GetExitCode(), kNoExitCode);
}

struct Outliving {
  Gate release;
  std::atomic<bool> finished{false};  // the last thing the thread touches
};

uint32_t PassThenFinish(void* raw) {
  auto* o = static_cast<Outliving*>(raw);
  o->release.Pass();
  o->finished = true;
  return 0;
}

TEST(Thread, ThreadRunsOnAfterItsObjectIsDestroyed) {
  Outliving o;
  { Thread thread(PassThenFinish, &o); }
  // Opened only after the object is gone, so the thread has to finish without it.
  o.release.Open();
  // Nothing is left to join, so the test polls the flag and gives up after 10 seconds.
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!o.finished && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(o.finished);
}

TEST(Thread, PriorityLevelsUnderAPolicyWithOnePriorityReadAsLowest) {
  Gate gate;
  Thread thread(PassGateThenReturn42, &gate);
  int policy;
  sched_param param;
  ASSERT_EQ(pthread_getschedparam(thread.GetHandle(), &policy, &param), 0);
  // The expectations below hold only where the policy has a single priority, as SCHED_OTHER on
  // Linux with 0 to 0: each level then gives the same value, which reads as the lowest.
  ASSERT_EQ(sched_get_priority_min(policy), sched_get_priority_max(policy)) << "default policy " << policy;
  for (int level : {0, 1, 2, 3, 9}) {
    thread.SetPriority(level);
    EXPECT_EQ(thread.GetPriority(), kThreadPriorityLowest) << level;
  }
  gate.Open();
  ASSERT_TRUE(thread.Wait(kGenerousMs));
  EXPECT_EQ(thread.GetPriority(), kThreadPriorityNormal);  // a finished thread
}

TEST(Thread, PriorityLevelsMapOntoThePolicysRange) {
  Gate gate;
  Thread thread(PassGateThenReturn42, &gate);
  const int minimum = sched_get_priority_min(SCHED_RR);
  const int maximum = sched_get_priority_max(SCHED_RR);
  sched_param param{minimum};
  const int rc = pthread_setschedparam(thread.GetHandle(), SCHED_RR, &param);
  if (rc == EPERM) {
    gate.Open();
    GTEST_SKIP() << "no permission for a real-time policy";
  }
  ASSERT_EQ(rc, 0);
  struct Case {
    int level;
    int priority;
    int reads;
  };
  // On Linux SCHED_RR runs from 1 to 99, so the middle is 50 and the levels 0 to 3 become 1, 49,
  // 50 and 99.
  const int middle = (minimum + maximum) / 2;
  // The unknown level 9 has to follow the normal case, because it is expected to leave that case's
  // priority in place.
  const Case cases[] = {
      {kThreadPriorityHighest, maximum, kThreadPriorityHighest},
      {kThreadPriorityLowest, minimum, kThreadPriorityLowest},
      {kThreadPriorityBelowNormal, middle - 1, kThreadPriorityBelowNormal},
      {kThreadPriorityNormal, middle, kThreadPriorityNormal},
      {9, middle, kThreadPriorityNormal},  // unknown level: priority kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    thread.SetPriority(c.level);
    int policy;
    ASSERT_EQ(pthread_getschedparam(thread.GetHandle(), &policy, &param), 0);
    EXPECT_EQ(policy, SCHED_RR);
    EXPECT_EQ(param.sched_priority, c.priority);
    EXPECT_EQ(thread.GetPriority(), c.reads);
  }
  gate.Open();
  EXPECT_TRUE(thread.Wait(kGenerousMs));
}

}  // namespace
}  // namespace Common
