// For tests only: redirecting entries of the file layer's system-call table. Library
// code never includes this header.
#pragma once

#include "core/file/unix/posix_calls.h"

namespace posix_calls {

// The table itself, e.g. Writable().fsync.Set(&FailingFsync).
Table& Writable();

// Every entry back to the real call.
void RestoreAll();

}  // namespace posix_calls
