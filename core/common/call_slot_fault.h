// For tests only: making one entry of a system-call table (a CallSlot member of a table
// reached through a writable accessor) fail with a chosen errno, on one chosen call or on
// every call, while the other calls go through to the real function. The table's own
// restore ends it.
#pragma once

#include <atomic>
#include <cerrno>
#include <type_traits>

#include "core/common/call_slot.h"

namespace Common {

// TableOf: a function returning the writable table; Member: a pointer to one of its slots.
template <auto TableOf, auto Member,
          typename Slot = std::remove_reference_t<decltype(TableOf().*Member)>>
struct CallFault;

template <auto TableOf, auto Member, typename R, typename... Args>
struct CallFault<TableOf, Member, CallSlot<R(Args...)>> {
  static inline std::atomic<int> remaining{0};  // the failing call counted down; -1: every call
  static inline std::atomic<int> failure{0};
  static inline std::atomic<R> result{static_cast<R>(-1)};

  static R Call(Args... args) {
    const int left = remaining.load();
    if (left < 0 || (left > 0 && remaining.fetch_sub(1) == 1)) {
      errno = failure.load();
      return result.load();
    }
    return (TableOf().*Member).Real()(args...);
  }

  static void Arm(int nth, int errnoValue, R failed) {
    remaining.store(nth);
    failure.store(errnoValue);
    result.store(failed);
    (TableOf().*Member).Set(&Call);
  }
};

}  // namespace Common
