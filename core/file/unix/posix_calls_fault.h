// For tests only: making an entry of the file layer's system-call table fail with a
// chosen errno, on one chosen call or on every call, while the other calls go through
// to the real function. posix_calls::RestoreAll() ends it.
#pragma once

#include <atomic>
#include <cerrno>
#include <type_traits>

#include "core/file/unix/posix_calls_testing.h"

namespace posix_calls_fault {

template <auto Member, typename Slot = std::remove_reference_t<decltype(posix_calls::Writable().*Member)>>
struct Fault;

template <auto Member, typename R, typename... Args>
struct Fault<Member, Common::CallSlot<R(Args...)>> {
  static inline std::atomic<int> remaining{0};  // the failing call counted down; -1: every call
  static inline std::atomic<int> failure{0};

  static R Call(Args... args) {
    const int left = remaining.load();
    if (left < 0 || (left > 0 && remaining.fetch_sub(1) == 1)) {
      errno = failure.load();
      return static_cast<R>(-1);
    }
    return (posix_calls::Sys().*Member).Real()(args...);
  }

  static void Arm(int nth, int errnoValue) {
    remaining.store(nth);
    failure.store(errnoValue);
    (posix_calls::Writable().*Member).Set(&Call);
  }
};

// The nth call from now on (1 = the next) fails with errnoValue; the others pass.
template <auto Member>
void FailNth(int nth, int errnoValue) {
  Fault<Member>::Arm(nth, errnoValue);
}

// Every call fails with errnoValue.
template <auto Member>
void FailAll(int errnoValue) {
  Fault<Member>::Arm(-1, errnoValue);
}

}  // namespace posix_calls_fault
