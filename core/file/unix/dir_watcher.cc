// The directory watcher: the watch queue and its one polling thread, the one-shot
// notifications, and the stop at unload.
#include "core/file/unix/dir_watcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "core/common/thread.h"
#include "core/file/file_codes.h"
#include "core/file/source_tags.h"
#include "core/file/unix/dir_watcher_testing.h"
#include "core/file/unix/posix_calls.h"
#include "core/file/unix/posix_dir.h"

namespace dir_watcher {

// A modification time as the watcher compares it. Nanoseconds -1: never looked at;
// -2: the directory could not be examined ("missing"), itself a state that changes.
struct Stamp {
  int64_t seconds = 0;
  int64_t nanoseconds = -1;
  bool operator==(const Stamp&) const = default;
  bool NeverSeen() const { return *this == Stamp{}; }
};
constexpr Stamp kMissing{0, -2};

struct watch_record {
  explicit watch_record(std::string directory) : path(std::move(directory)) {}

  const std::string path;  // read by the watcher thread without the lock
  dir_listener* listener = nullptr;
  Stamp seen;
  bool queued = false;
  // One for the directory that enabled it, one per temporary directory of a running
  // notification, one while the watcher examines it.
  uint32_t references = 1;
  watch_record* previous = nullptr;
  watch_record* next = nullptr;
};

namespace {

using Lock = std::unique_lock<std::mutex>;

constexpr uint32_t kRoundMilliseconds = 1000;  // each directory looked at about once a second
constexpr uint32_t kShortestWaitMilliseconds = 100;

// Everything here is guarded by mutex. Never destroyed: a posix_dir may end its watch
// after the unload handler ran.
struct Watcher {
  std::mutex mutex;
  std::condition_variable wake;
  watch_record* head = nullptr;  // the next record to examine
  size_t queued = 0;
  std::unique_ptr<Common::Thread> thread;
  bool stop = false;     // tells the running thread to end
  bool stopped = false;  // set at unload: no thread starts again
};

Watcher& State() {
  static Watcher* const watcher = new Watcher;
  return *watcher;
}

std::atomic<dir_watcher_testing::WaitObserver> g_waitObserver{nullptr};

void Queue(Watcher& w, watch_record* record) {
  if (record->queued) return;
  record->queued = true;
  ++w.queued;
  if (w.head == nullptr) {
    record->previous = record->next = record;
    w.head = record;
    w.wake.notify_all();
    return;
  }
  // At the tail, just before the head.
  record->next = w.head;
  record->previous = w.head->previous;
  w.head->previous->next = record;
  w.head->previous = record;
}

void Unqueue(Watcher& w, watch_record* record) {
  if (!record->queued) return;
  record->queued = false;
  --w.queued;
  if (record->next == record) {
    w.head = nullptr;
  } else {
    record->previous->next = record->next;
    record->next->previous = record->previous;
    if (w.head == record) w.head = record->next;
  }
  record->previous = record->next = nullptr;
}

// Drops one reference; at the last the record leaves the queue and is freed. The
// listener it held is returned for the caller to release once the lock is given up:
// its destructor is the caller's code and may itself use the watcher.
dir_listener* DropReference(Watcher& w, watch_record* record) {
  if (--record->references != 0) return nullptr;
  Unqueue(w, record);
  dir_listener* listener = record->listener;
  delete record;
  return listener;
}

void ReleaseUnlocked(Lock& lock, dir_listener* listener) {
  if (listener == nullptr) return;
  lock.unlock();
  listener->Release();
  lock.lock();
}

Stamp Examine(const std::string& path) {
  struct stat status {};
  if (posix_calls::Sys().stat(path.c_str(), &status) != 0) return kMissing;
  return {status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// The record fired: it leaves the queue (one-shot), and its listener is called with a
// temporary directory that takes over the watcher's reference on the record.
void Notify(Lock& lock, Watcher& w, watch_record* record) {
  Unqueue(w, record);
  dir_listener* listener = record->listener;
  listener->AddRef();
  auto directory = std::make_unique<posix_dir>(record->path, record);
  lock.unlock();
  listener->Notify(directory.get());
  listener->Release();
  directory.reset();  // gives up its reference through Disable
  lock.lock();
}

// Examines one record; the directory is read without the lock, so that a slow file
// system holds up no caller, with a reference keeping the record alive meanwhile.
void Check(Lock& lock, Watcher& w, watch_record* record) {
  ++record->references;
  lock.unlock();
  const Stamp now = Examine(record->path);
  lock.lock();
  // Only this reference left: the directory ended its watch meanwhile. After a stop no
  // listener is called any more.
  const bool watched = record->references > 1 && !w.stop;
  if (now != record->seen) {
    const bool firstLook = record->seen.NeverSeen();
    record->seen = now;
    if (watched && !firstLook) {
      Notify(lock, w, record);
      return;
    }
  }
  ReleaseUnlocked(lock, DropReference(w, record));
}

// About one round a second over all queued records, at most ten checks a second.
void Pace(Lock& lock, Watcher& w) {
  const uint32_t interval =
      std::max(kRoundMilliseconds / static_cast<uint32_t>(w.queued), kShortestWaitMilliseconds);
  if (auto observer = g_waitObserver.load()) observer(interval);
  // On the monotonic clock, like every timed wait of the library: a step of the time of
  // day must not stall the watcher. Only the stop ends a wait early.
  w.wake.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(interval),
                    [&] { return w.stop; });
}

uint32_t Run(void*) {
  Watcher& w = State();
  Lock lock(w.mutex);
  while (!w.stop) {
    if (w.head == nullptr) {
      w.wake.wait(lock);
      continue;
    }
    watch_record* record = w.head;
    w.head = record->next;
    Check(lock, w, record);
    if (w.stop) break;
    if (w.queued != 0) Pace(lock, w);
  }
  return 0;
}

bool StartThread(Watcher& w) {
  if (w.stopped) return false;
  auto thread = std::make_unique<Common::Thread>(&Run, nullptr);
  if (thread->GetHandle() == 0) return false;
  w.thread = std::move(thread);
  return true;
}

// The handler registered at load: the watcher ends with the library.
struct StopAtUnload {
  ~StopAtUnload() { Stop(kUnloadWaitMilliseconds); }
} g_stopAtUnload;

}  // namespace

Common::Error Enable(watch_record*& record, const std::string& path, dir_listener* listener) {
  Watcher& w = State();
  Lock lock(w.mutex);
  dir_listener* old = nullptr;
  if (record == nullptr) {
    if (w.thread == nullptr && !StartThread(w))
      return Common::FileError(Common::FileCode::kOpenError,
                               FileSource::kPosix.At("EnableNotification", 1226));
    record = new watch_record(path);
  } else {
    old = record->listener;
  }
  listener->AddRef();  // before the release: the new listener may be the old one
  record->listener = listener;
  Queue(w, record);
  ReleaseUnlocked(lock, old);
  return Common::Success();
}

void Disable(watch_record*& record) {
  if (record == nullptr) return;
  Watcher& w = State();
  Lock lock(w.mutex);
  dir_listener* listener = DropReference(w, record);
  record = nullptr;
  lock.unlock();
  if (listener != nullptr) listener->Release();
}

void Rearm(watch_record* record) {
  if (record == nullptr) return;
  Watcher& w = State();
  Lock lock(w.mutex);
  Queue(w, record);
}

void Stop(uint32_t waitMilliseconds) {
  Watcher& w = State();
  std::unique_ptr<Common::Thread> thread;
  {
    Lock lock(w.mutex);
    w.stopped = true;
    if (w.thread == nullptr) return;
    w.stop = true;
    thread = std::move(w.thread);
    w.wake.notify_all();
  }
  // Called on the watcher thread itself (a listener that ends the process), the thread
  // ends after its Notify returns; waiting for it here could only time out.
  if (pthread_equal(thread->GetHandle(), pthread_self())) return;
  thread->Wait(waitMilliseconds);  // joined when it ends in time; else detached below
}

}  // namespace dir_watcher

void dir_watcher_testing::ObserveWaits(WaitObserver observer) {
  dir_watcher::g_waitObserver.store(observer);
}
