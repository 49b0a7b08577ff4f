// For tests only: making an entry of the file layer's system-call table fail with a
// chosen errno, on one chosen call or on every call, while the other calls go through
// to the real function. posix_calls::RestoreAll() ends it.
#pragma once

#include "core/common/call_slot_fault.h"
#include "core/file/unix/posix_calls_testing.h"

namespace posix_calls_fault {

template <auto Member>
using Fault = Common::CallFault<&posix_calls::Writable, Member>;

// The nth call from now on (1 = the next) fails with errnoValue; the others pass.
template <auto Member>
void FailNth(int nth, int errnoValue) {
  Fault<Member>::Arm(nth, errnoValue, -1);
}

// Every call fails with errnoValue.
template <auto Member>
void FailAll(int errnoValue) {
  Fault<Member>::Arm(-1, errnoValue, -1);
}

}  // namespace posix_calls_fault
