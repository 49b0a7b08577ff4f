// SafeClose: the one way this library closes socket descriptors (and a file descriptor
// on one failure path of the file layer), enforcing the double-close policy chosen by
// the environment variable QUENLOR_SAFE_CLOSE.
// Threads: callable from any thread; the policy and the close function are found once,
// at load.
#pragma once

namespace Network {

// What a close failing with EBADF (a descriptor that was not open) does.
enum class SafeClosePolicy {
  kReturn = 0,  // report the failure like any other
  kAbort = 1,   // end the process with abort
  kBreak = 2,   // end the process with a debug trap
};

// The policy for a value of QUENLOR_SAFE_CLOSE (null when unset): unset means abort, a
// value containing "break" break, else one containing "abort" abort, else return.
SafeClosePolicy ParseSafeClosePolicy(const char* value);

// Closes fd through the C library's own close and applies the policy; returns 0, or -1
// with errno set.
int SafeClose(int fd);

// SafeClose under an explicit policy.
int SafeCloseWithPolicy(int fd, SafeClosePolicy policy);

using CloseFunction = int (*)(int);

// The "close" of the named library as the dynamic loader finds it; the linked close
// when the library cannot be opened or has no such symbol. SafeClose uses the C
// library's.
CloseFunction FindCloseFunction(const char* library);

}  // namespace Network
