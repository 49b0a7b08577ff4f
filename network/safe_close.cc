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

namespace Network {
namespace {

using CloseFunction = int (*)(int);

const SafeClosePolicy g_policy = ParseSafeClosePolicy(std::getenv("QUENLOR_SAFE_CLOSE"));

CloseFunction LookUpClose() {
  if (void* libc = dlopen("libc.so.6", RTLD_NOW)) {
    if (void* symbol = dlsym(libc, "close")) return reinterpret_cast<CloseFunction>(symbol);
    dlclose(libc);
  }
  return &::close;
}

CloseFunction SystemClose() {
  static const CloseFunction function = LookUpClose();
  return function;
}

[[noreturn]] void EndProcess(SafeClosePolicy policy) {
  if (policy == SafeClosePolicy::kBreak) std::raise(SIGTRAP);
  // Also when the trap was ignored or a debugger let it pass.
  std::abort();
}

}  // namespace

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
