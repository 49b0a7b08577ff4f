// The fault seam's one armed fault.
#include "core/file/unix/posix_file_faults.h"

#include <atomic>
#include <cerrno>

namespace posix_file_faults {
namespace {
// Keeps one armed countdown that ShouldFail steps down on calls of the chosen kind and disarms as
// it fires.
std::atomic<bool> g_armed{false};
Call g_call = Call::kWrite;
uint64_t g_remaining = 0;
int g_errno = 0;
}  // namespace

void FailNth(Call call, uint64_t nth, int errnoValue) {
  g_call = call;
  g_remaining = nth;
  g_errno = errnoValue;
  // Stored last, with release order, so a reader that sees the flag set also sees the fields
  // above.
  g_armed.store(nth > 0, std::memory_order_release);
}

void Disarm() { g_armed.store(false, std::memory_order_release); }

bool ShouldFail(Call call) {
  if (!g_armed.load(std::memory_order_acquire) || call != g_call) return false;
  if (--g_remaining != 0) return false;
  g_armed.store(false, std::memory_order_release);
  errno = g_errno;
  return true;
}

}  // namespace posix_file_faults
