// Helpers over POSIX mutexes and condition variables: recursive mutexes, a scoped lock,
// conditions timed on the monotonic clock and their absolute deadlines.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

namespace Common {

void InitRecursiveMutex(pthread_mutex_t* mutex);

// Initialises a condition variable whose timed waits measure the monotonic clock, so a
// change of the time of day neither cuts a wait short nor stretches it.
void InitMonotonicCondition(pthread_cond_t* condition);

// The point milliseconds from now on the monotonic clock.
timespec MonotonicDeadline(uint32_t milliseconds);

// Waits on condition (a monotonic one, with mutex held) until done() or milliseconds
// pass. A wake-up without done() is spurious: the wait goes on until the deadline.
template <typename Done>
void WaitUntil(pthread_cond_t* condition, pthread_mutex_t* mutex, uint32_t milliseconds, Done done) {
  const timespec deadline = MonotonicDeadline(milliseconds);
  while (!done() && pthread_cond_timedwait(condition, mutex, &deadline) == 0) {
  }
}

// Holds a mutex for a scope. It also unlocks when a cancelled thread unwinds out of a
// condition wait, which hands the mutex back locked.
class Locked {
 public:
  explicit Locked(pthread_mutex_t* mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
  ~Locked() { pthread_mutex_unlock(mutex_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

}  // namespace Common
