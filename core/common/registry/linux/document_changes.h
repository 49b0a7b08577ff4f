// DocumentChanges: whether a registry document has changed since it was loaded, with a
// hook that runs once, just before the first change, while the document is still as
// loaded.
#pragma once

#include <functional>
#include <utility>

namespace Common::Registry {

class DocumentChanges {
 public:
  explicit DocumentChanges(std::function<void()> beforeFirstChange = nullptr)
      : beforeFirstChange_(std::move(beforeFirstChange)) {}

  bool Changed() const { return changed_; }
  // Called by every change before it touches the document.
  void BeforeChange() {
    if (changed_) return;
    if (beforeFirstChange_) beforeFirstChange_();
    changed_ = true;
  }
  // Counts the document as changed without running the hook: a document that is still
  // to be written for the first time.
  void MarkChanged() { changed_ = true; }

 private:
  std::function<void()> beforeFirstChange_;
  bool changed_ = false;
};

}  // namespace Common::Registry
