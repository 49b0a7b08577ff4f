// SafeClose. The C library's close is looked up directly, so that a close wrapper
// interposed by another component of the process is bypassed; when the lookup fails the
// linked close serves instead of ending the process.
#include "network/safe_close.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/common/thread_sanitizer.h"

namespace Network {
namespace {

const SafeClosePolicy g_policy = ParseSafeClosePolicy(std::getenv("QUENLOR_SAFE_CLOSE"));

// Looked up at load: a lookup at the first close would call dlopen, which blocks for good
// on a thread that closes while the library is being unloaded (the unload holds the
// loader's lock and waits for that thread).
// Under ThreadSanitizer the linked close is its interceptor, which must see every close:
// a descriptor number closed behind its back and reused by another thread reads to it as
// a race on the old descriptor.
#if BRISKO_THREAD_SANITIZER
const CloseFunction g_systemClose = &::close;
#else
const CloseFunction g_systemClose = FindCloseFunction("libc.so.6");
#endif

// The linked close serves a close made during start-up before the lookup above ran.
CloseFunction SystemClose() { return g_systemClose != nullptr ? g_systemClose : &::close; }

[[noreturn]] void EndProcess(SafeClosePolicy policy) {
  if (policy == SafeClosePolicy::kBreak) std::raise(SIGTRAP);
  // Also when the trap was ignored or a debugger let it pass.
  std::abort();
}

}  // namespace

CloseFunction FindCloseFunction(const char* library) {
  if (void* handle = dlopen(library, RTLD_NOW)) {
    if (void* symbol = dlsym(handle, "close")) return reinterpret_cast<CloseFunction>(symbol);
    dlclose(handle);
  }
  return &::close;
}

SafeClosePolicy ParseSafeClosePolicy(const char* value) {
  if (value == nullptr) return SafeClosePolicy::kAbort;
  if (std::strstr(value, "break") != nullptr) return SafeClosePolicy::kBreak;
  if (std::strstr(value, "abort") != nullptr) return SafeClosePolicy::kAbort;
  return SafeClosePolicy::kReturn;
}

int SafeCloseWithPolicy(int fd, SafeClosePolicy policy) {
  const int result = SystemClose()(fd);
  if (result != 0 && errno == EBADF && policy != SafeClosePolicy::kReturn) EndProcess(policy);
  return result;
}

int SafeClose(int fd) { return SafeCloseWithPolicy(fd, g_policy); }

}  // namespace Network
