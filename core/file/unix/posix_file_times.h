// Milliseconds since 1970 split for the POSIX time calls: whole seconds rounded down
// and a remainder of 0 to 999 milliseconds, so that times before 1970 never carry a
// negative sub-second part; and as the timespec the POSIX time calls take.
#pragma once

#include <cstdint>
#include <ctime>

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

// The same time as the POSIX time calls take it.
constexpr timespec ToTimespec(int64_t ms) {
  const Split split = SplitMilliseconds(ms);
  return timespec{static_cast<time_t>(split.seconds), static_cast<long>(split.milliseconds * 1000000)};
}

}  // namespace posix_file_times
