// For tests only: watching the watcher's pacing. Library code never includes this header.
#pragma once

#include <cstdint>

namespace dir_watcher_testing {

using WaitObserver = void (*)(uint32_t milliseconds);

// observer is called on the watcher thread, under the watcher's lock, with the length of
// each wait between two checks just before the wait begins; null ends it.
void ObserveWaits(WaitObserver observer);

}  // namespace dir_watcher_testing
