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

// Defines, inside the namespace of a call list CALLS (X(name, signature) entries whose
// real functions are real::name), the table initialised at compile time and the three
// accessors every table offers: Sys(), Writable() and RestoreAll().
#define BRISKO_CALL_SLOT_REAL(name, ...) Common::CallSlot<__VA_ARGS__>{&real::name},
#define BRISKO_CALL_SLOT_RESTORE(name, ...) g_table.name.Restore();
#define BRISKO_DEFINE_CALL_TABLE(CALLS)                             \
  namespace {                                                       \
  constinit Table g_table{CALLS(BRISKO_CALL_SLOT_REAL)};            \
  }                                                                 \
  const Table& Sys() { return g_table; }                            \
  Table& Writable() { return g_table; }                             \
  void RestoreAll() { CALLS(BRISKO_CALL_SLOT_RESTORE) }
