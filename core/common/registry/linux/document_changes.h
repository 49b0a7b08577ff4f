// DocumentChanges: whether a registry document has changed since it was loaded. Items of
// one document change it from threads that hold the locks of different nodes, so the
// mark is atomic.
#pragma once

#include <atomic>

namespace Common::Registry {

class DocumentChanges {
 public:
  DocumentChanges() = default;
  DocumentChanges(const DocumentChanges&) = delete;
  DocumentChanges& operator=(const DocumentChanges&) = delete;

  bool Changed() const { return changed_.load(std::memory_order_acquire); }
  // Called by every change before it touches the document, and for a document that is
  // still to be written for the first time.
  void MarkChanged() { changed_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> changed_{false};
};

}  // namespace Common::Registry
