// Helpers over POSIX mutexes and condition variables.
#include "core/common/posix_sync.h"

namespace Common {

void InitMonotonicCondition(pthread_cond_t* condition) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  // The default clock is CLOCK_REALTIME. It must match the clock MonotonicDeadline reads, or the
  // deadlines would be measured on another time line.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(condition, &attributes);
  pthread_condattr_destroy(&attributes);
}

timespec MonotonicDeadline(uint32_t milliseconds) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  constexpr long kNanosPerSecond = 1000000000L;
  // The sum is at most 999999999 + 999000000 = 1998999999, which fits a 32-bit long and carries at
  // most one second.
  const long nanos = now.tv_nsec + static_cast<long>(milliseconds % 1000) * 1000000L;
  timespec deadline;
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(milliseconds / 1000) + nanos / kNanosPerSecond;
  // pthread_cond_timedwait refuses a tv_nsec of 1000000000 or more with EINVAL.
  deadline.tv_nsec = nanos % kNanosPerSecond;
  return deadline;
}

void InitRecursiveMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

}  // namespace Common
