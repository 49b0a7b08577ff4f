// DocumentChanges: whether a registry document has changed since it was loaded, with a
// hook that runs once, just before the first change, while the document is still as
// loaded. Items of one document change it from threads that hold the locks of different
// nodes, so the first change is decided under a lock of its own.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace Common::Registry {

class DocumentChanges {
 public:
  explicit DocumentChanges(std::function<void()> beforeFirstChange = nullptr)
      : beforeFirstChange_(std::move(beforeFirstChange)) {}
  DocumentChanges(const DocumentChanges&) = delete;
  DocumentChanges& operator=(const DocumentChanges&) = delete;

  bool Changed() const { return changed_.load(std::memory_order_acquire); }
  // Called by every change before it touches the document. Until the hook has run, no
  // change has begun, so the hook sees the whole document still; changes that come
  // meanwhile wait here for it.
  void BeforeChange() {
    if (Changed()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (changed_.load(std::memory_order_relaxed)) return;
    if (beforeFirstChange_) beforeFirstChange_();
    changed_.store(true, std::memory_order_release);
  }
  // Counts the document as changed without running the hook: a document that is still
  // to be written for the first time.
  void MarkChanged() { changed_.store(true, std::memory_order_release); }

 private:
  std::function<void()> beforeFirstChange_;
  std::mutex mutex_;
  std::atomic<bool> changed_{false};
};

}  // namespace Common::Registry
