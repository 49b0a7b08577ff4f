// Events and WaitForAnyEvent: signals already present, waits woken from other threads,
// time-outs and the handles each wait takes over, with real threads.
#include "core/common/event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Common {
namespace {

using namespace std::chrono_literals;

// A handle that counts its deletion.
class CountedHandle final : public WaitForAnyEventHelper {
 public:
  // The counter is borrowed and must outlive the handle, which the wait normally deletes.
  CountedHandle(Event* event, int* deleted) : event_(event), deleted_(deleted) {}
  ~CountedHandle() override { ++*deleted_; }
  Event* GetEvent() override { return event_; }

 private:
  Event* event_;
  int* deleted_;
};

// Events set up from a list of (manual reset, initially signalled).
class Events {
 public:
  // The vector gets its full size at once and does not grow: handles keep pointers to the
  // elements, and an initialised mutex must not move.
  explicit Events(std::vector<std::pair<bool, bool>> kinds) : events_(kinds.size()) {
    for (size_t i = 0; i < kinds.size(); ++i) events_[i].Init(kinds[i].first, kinds[i].second);
  }
  // Destroy frees the waiter list and the mutex, so every thread waiting on these events must be
  // joined first.
  ~Events() {
    for (Event& event : events_) event.Destroy();
  }
  Event& operator[](size_t i) { return events_[i]; }
  size_t size() const { return events_.size(); }

  // Waits on all the events together but returns as soon as any one fires, with its index or
  // kWaitTimedOut. WaitForAnyEvent deletes the handles, so the pointers left in the vector are
  // dead by then.
  uint32_t WaitAll(uint32_t milliseconds) {
    std::vector<WaitForAnyEventHelper*> handles;
    for (Event& event : events_) handles.push_back(MakeWaitHandle(&event));
    return WaitForAnyEvent(handles.data(), static_cast<uint32_t>(handles.size()), milliseconds);
  }
  // Takes the event's mutex because another thread's Set or wait may be changing the flag.
  bool Signalled(size_t i) {
    pthread_mutex_lock(&events_[i].lock);
    const bool signalled = events_[i].signalled;
    pthread_mutex_unlock(&events_[i].lock);
    return signalled;
  }
  size_t WaiterCount(size_t i) {
    pthread_mutex_lock(&events_[i].lock);
    // The list is made by the first registration, so null means that no wait has reached this
    // event yet.
    const size_t count = events_[i].waiters == nullptr ? 0 : events_[i].waiters->size();
    pthread_mutex_unlock(&events_[i].lock);
    return count;
  }
  // Returns once exactly n waits are registered on event i (or a generous bound has passed).
  void AwaitWaiters(size_t i, size_t n) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (WaiterCount(i) != n && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(WaiterCount(i), n);
  }

 private:
  std::vector<Event> events_;
};

constexpr std::pair<bool, bool> kAuto{false, false};
constexpr std::pair<bool, bool> kAutoSet{false, true};
constexpr std::pair<bool, bool> kManual{true, false};
constexpr std::pair<bool, bool> kManualSet{true, true};

struct SignalledCase {
  const char* name;
  std::vector<std::pair<bool, bool>> events;
  uint32_t expected;
  // One entry per event, in the same order as events.
  std::vector<bool> signalledAfter;
};

TEST(WaitForAnyEvent, SignalsPresentAtTheCallDecideWithoutBlocking) {
  // Registration runs in array order and stops at the first signalled event. In the fourth case it
  // passes event 0, takes event 1 and never reaches event 2, whose auto-reset signal therefore
  // survives.
  const SignalledCase cases[] = {
      {"two auto-reset: first wins, second untouched", {kAutoSet, kAutoSet}, 0, {false, true}},
      {"later auto-reset consumed", {kAuto, kAutoSet}, 1, {false, false}},
      {"manual-reset stays signalled", {kManualSet, kAutoSet}, 0, {true, true}},
      {"later manual-reset stays signalled", {kAuto, kManualSet, kAutoSet}, 1, {false, true, true}},
      {"nothing signalled", {kAuto, kManual}, kWaitTimedOut, {false, false}},
  };
  for (const SignalledCase& c : cases) {
    SCOPED_TRACE(c.name);
    Events events(c.events);
    EXPECT_EQ(events.WaitAll(0), c.expected);
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events.Signalled(i), c.signalledAfter[i]) << "event " << i;
      // Holds for events the wait joined and left as well as for those it never reached.
      EXPECT_EQ(events.WaiterCount(i), 0u) << "event " << i;
    }
  }
}

TEST(Event, SetWithoutWaiterStaysUntilAWaitTakesIt) {
  struct Case {
    const char* name;
    bool manualReset;
    bool signalledAfterWait;
  };
  for (const Case& c : {Case{"auto-reset", false, false}, Case{"manual-reset", true, true}}) {
    SCOPED_TRACE(c.name);
    Events events({{c.manualReset, false}});
    events[0].Set();
    events[0].Set();  // a second Set of a signalled event changes nothing
    EXPECT_TRUE(events.Signalled(0));
    // May wait without limit because the signal is already there; if Set had not kept it, the test
    // would hang here.
    EXPECT_EQ(events.WaitAll(kWaitForever), 0u);
    EXPECT_EQ(events.Signalled(0), c.signalledAfterWait);
    events[0].Reset();
    EXPECT_FALSE(events.Signalled(0));
    EXPECT_EQ(events.WaitAll(0), kWaitTimedOut);
  }
}

TEST(WaitForAnyEvent, DeletesEveryHandleOnEveryRoad) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, bool>> events;
    uint32_t milliseconds;
    uint32_t expected;
  };
  // Handles are deleted by count, not by how many were registered: in the second case registration
  // stops after index 1, yet all three must go.
  const Case cases[] = {
      {"first signalled", {kAutoSet, kAuto, kAuto}, kWaitForever, 0},
      {"middle signalled, last never registered", {kAuto, kAutoSet, kAuto}, kWaitForever, 1},
      {"no block", {kAuto, kAuto}, 0, kWaitTimedOut},
      {"timed out", {kAuto, kManual}, 20, kWaitTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events events(c.events);
    int deleted = 0;
    std::vector<WaitForAnyEventHelper*> handles;
    for (size_t i = 0; i < events.size(); ++i) handles.push_back(new CountedHandle(&events[i], &deleted));
    EXPECT_EQ(WaitForAnyEvent(handles.data(), static_cast<uint32_t>(handles.size()), c.milliseconds), c.expected);
    EXPECT_EQ(deleted, static_cast<int>(handles.size()));
  }
}

TEST(WaitForAnyEvent, NoHandlesReturnsAtOnceAndDeletesNothing) {
  Events events({kAutoSet});
  int deleted = 0;
  WaitForAnyEventHelper* handle = new CountedHandle(&events[0], &deleted);
  // With a count of 0 the call returns before it takes ownership, so the handle is still the
  // test's to delete, and even a wait without limit does not block.
  EXPECT_EQ(WaitForAnyEvent(&handle, 0, kWaitForever), kWaitTimedOut);
  EXPECT_EQ(deleted, 0);
  EXPECT_TRUE(events.Signalled(0));
  delete handle;
}

TEST(WaitForAnyEvent, TimedOutWaitWaitsItsTimeAndLeavesLaterSignalsAlone) {
  Events events({kAuto});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(events.WaitAll(50), kWaitTimedOut);
  // Leaves 5 ms of slack below the 50 ms asked for.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  EXPECT_EQ(events.WaiterCount(0), 0u);
  events[0].Set();  // no stale waiter may take it
  EXPECT_TRUE(events.Signalled(0));
}

TEST(WaitForAnyEvent, SetFromAnotherThreadWakesTheWaitWithItsIndex) {
  for (uint32_t fired : {0u, 1u}) {
    SCOPED_TRACE(fired);
    Events events({kAuto, kAuto});
    // Starts at a value the wait cannot return here, so an unwritten result is not mistaken for a
    // time-out.
    std::atomic<uint32_t> result{kWaitTimedOut - 1};
    std::thread waiter([&] { result = events.WaitAll(kWaitForever); });
    // Events are joined in array order, so a waiter seen on event 1 is already on event 0. Set may
    // still come before the thread blocks: the waiter records which event fired and checks that
    // before sleeping.
    events.AwaitWaiters(1, 1);
    events[fired].Set();
    waiter.join();
    EXPECT_EQ(result, fired);
    // Set hands an auto-reset signal straight to the waiter, so neither event may be left
    // signalled.
    EXPECT_FALSE(events.Signalled(0));
    EXPECT_FALSE(events.Signalled(1));
    EXPECT_EQ(events.WaiterCount(0) + events.WaiterCount(1), 0u);
  }
}

TEST(Event, ManualResetSetWakesEveryWaiterAndStaysSignalled) {
  Events events({kManual});
  std::array<std::atomic<uint32_t>, 2> results{kWaitTimedOut, kWaitTimedOut};
  std::vector<std::thread> waiters;
  for (auto& result : results) waiters.emplace_back([&] { result = events.WaitAll(kWaitForever); });
  // Both waits must be registered before Set; a later one would just find the event signalled and
  // prove nothing about waking.
  events.AwaitWaiters(0, 2);
  events[0].Set();
  for (std::thread& waiter : waiters) waiter.join();
  for (auto& result : results) EXPECT_EQ(result, 0u);
  EXPECT_TRUE(events.Signalled(0));
}

TEST(Event, AutoResetSetWakesOneWaiterAtATime) {
  Events events({kAuto});
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (events.WaitAll(kWaitForever) == 0) ++woken;
    });
  }
  events.AwaitWaiters(0, 2);
  events[0].Set();
  events.AwaitWaiters(0, 1);  // the woken wait has left the list; the other stays
  // Gives the first thread time to count itself and a wrongly woken second one time to show up.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(woken, 1);
  EXPECT_FALSE(events.Signalled(0));
  events[0].Set();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(woken, 2);
  EXPECT_FALSE(events.Signalled(0));
}

TEST(Event, AutoResetSignalRacingWithTimeOutsIsTakenExactlyOnce) {
  // Each signal must reach a wait even when it lands while a wait is timing out.
  constexpr int kSignals = 500;
  Events signal({kAuto});
  // Acknowledges each signal. Without it the producer could call Set twice before a wait took the
  // first, and the two would merge into one.
  Events taken({kAuto});
  std::atomic<bool> lost{false};
  std::thread consumer([&] {
    for (int count = 0; count < kSignals && !lost;) {
      // count moves on only when a signal is taken, so a wait that timed out is repeated with the
      // same limit.
      if (signal.WaitAll(count % 2) == 0) {  // alternately no block and 1 ms
        ++count;
        taken[0].Set();
      }
    }
  });
  for (int i = 0; i < kSignals && !lost; ++i) {
    signal[0].Set();
    // The 10 s limit turns a lost signal into a failure instead of a hang; setting lost then ends
    // the consumer's loop as well, so join returns.
    if (taken.WaitAll(10000) != 0) {
      ADD_FAILURE() << "signal " << i << " was lost";
      lost = true;
    }
  }
  consumer.join();
  EXPECT_FALSE(signal.Signalled(0));
}

}  // namespace
}  // namespace Common
