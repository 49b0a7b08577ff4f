// For tests only: redirecting entries of the socket layer's system-call table, and
// making one fail with a chosen errno. Library code never includes this header.
#pragma once

#include "core/common/call_slot_fault.h"
#include "network/socket_calls.h"

namespace socket_calls {

// The table itself, e.g. Writable().recvmsg.Set(&ShortRead).
Table& Writable();

// Every entry back to the real call.
void RestoreAll();

// The nth call of the entry from now on (1 = the next) fails with errnoValue and
// returns failed; the others pass. RestoreAll() ends it.
template <auto Member, typename R>
void FailNth(int nth, int errnoValue, R failed) {
  Common::CallFault<&Writable, Member>::Arm(nth, errnoValue, failed);
}

}  // namespace socket_calls
