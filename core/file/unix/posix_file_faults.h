// A fault seam for tests of the POSIX file: makes the Nth call of a chosen kind fail
// with a chosen errno. Internal; nothing outside the tests arms it.
#pragma once

#include <cstdint>

namespace posix_file_faults {

enum class Call { kWrite, kCloseOnExec };

// The nth call of that kind from now on (1 = the next) fails with errnoValue.
void FailNth(Call call, uint64_t nth, int errnoValue);
void Disarm();

// At a call site: true (with errno set) when this call is to fail.
bool ShouldFail(Call call);

}  // namespace posix_file_faults
