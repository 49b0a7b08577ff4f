// Milliseconds since 1970 split for the POSIX time calls: whole seconds rounded down
// and a remainder of 0 to 999 milliseconds, so that times before 1970 never carry a
// negative sub-second part.
#pragma once

#include <cstdint>

namespace posix_file_times {

struct Split {
  int64_t seconds;
  int64_t milliseconds;  // 0..999
};

constexpr Split SplitMilliseconds(int64_t ms) {
  Split split{ms / 1000, ms % 1000};
  if (split.milliseconds < 0) {
    split.milliseconds += 1000;
    split.seconds -= 1;
  }
  return split;
}

}  // namespace posix_file_times
