// Common::Event, a manual- or auto-reset event, and WaitForAnyEvent, which blocks until
// one of several events is signalled; events join a wait through handle objects.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <vector>

namespace Common {

struct EventWaiter;

// A plain structure, initialised and destroyed explicitly.
struct Event {
  pthread_mutex_t lock;                // recursive; guards the fields below
  std::vector<EventWaiter*>* waiters;  // the waits registered here; made by the first wait
  bool manualReset;                    // false: the wait that takes the signal clears it
  bool signalled;

  void Init(bool manualResetEvent, bool initiallySignalled);
  void Destroy();
  // Signals the event: wakes every waiting thread not yet woken (manual reset) or the
  // first one only (auto reset; the event then stays clear).
  void Set();
  void Reset();
};

class WaitForAnyEventHelper {
 public:
  virtual ~WaitForAnyEventHelper() = default;
  virtual Event* GetEvent() = 0;
};

// A new handle for event, which stays the caller's.
WaitForAnyEventHelper* MakeWaitHandle(Event* event);

inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;
inline constexpr uint32_t kWaitTimedOut = 0xFFFFFFFF;

// Blocks until one of the count events is signalled or milliseconds pass (kWaitForever:
// no limit; 0: do not block) and returns the index of the event that ended the wait, or
// kWaitTimedOut. Of events already signalled the earliest wins and only it is consumed.
// Every one of the count handles is deleted before it returns.
uint32_t WaitForAnyEvent(WaitForAnyEventHelper** handles, uint32_t count, uint32_t milliseconds);
uint32_t WaitForAnyEvent(WaitForAnyEventHelper** handles, uint32_t count);

}  // namespace Common
