// The process-wide directory watcher behind posix_dir's change notification: watch
// records in one circular queue, and one thread that polls the modification time of
// each queued directory in turn and calls the listener of one whose time changed.
#pragma once

#include <cstdint>
#include <string>

#include <brisko/error.h>

class dir_listener;

namespace dir_watcher {

// One watched directory; shared by the posix_dir that enabled it and, while a
// notification runs, the temporary directory its listener receives.
struct watch_record;

// Watches path with listener (which gets a reference; the old listener of an existing
// record is released). record is the directory's record, made here when null; the
// watcher thread starts when none runs. A failure leaves everything as it was.
Common::Error Enable(watch_record*& record, const std::string& path, dir_listener* listener);

// Gives up the directory's reference on its record (the last one ends the watch and
// releases the listener) and forgets it. Nothing happens when record is null.
void Disable(watch_record*& record);

// Queues the record again after its notification fired; a queued one stays as it is.
void Rearm(watch_record* record);

// Stops the watcher thread for good, waiting at most waitMilliseconds for it to end (a
// listener may still be running); a thread that does not end in time is left to run
// on detached. Later Enable calls fail. Called at unload.
void Stop(uint32_t waitMilliseconds);

// How long unload waits for the watcher thread.
inline constexpr uint32_t kUnloadWaitMilliseconds = 2000;

}  // namespace dir_watcher
