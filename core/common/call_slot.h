// CallSlot: one entry of a table of system calls that tests may redirect. The slot
// starts at the real function and can be swapped at any time while other threads call
// through it; every call sees either the old or the new function, never a torn one.
#pragma once

#include <atomic>

namespace Common {

template <typename Signature>
class CallSlot;

template <typename R, typename... Args>
class CallSlot<R(Args...)> {
 public:
  using Function = R (*)(Args...);

  constexpr explicit CallSlot(Function real) : real_(real), current_(real) {}
  CallSlot(const CallSlot&) = delete;
  CallSlot& operator=(const CallSlot&) = delete;

  R operator()(Args... args) const { return current_.load(std::memory_order_acquire)(args...); }

  // Redirects later calls to function (null: back to the real one).
  void Set(Function function) {
    current_.store(function != nullptr ? function : real_, std::memory_order_release);
  }
  void Restore() { current_.store(real_, std::memory_order_release); }
  Function Real() const { return real_; }

 private:
  const Function real_;
  std::atomic<Function> current_;
};

}  // namespace Common
