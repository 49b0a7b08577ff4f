// Test support: how many descriptors the process has open, to show failure paths leak none.
#pragma once

#include <dirent.h>

inline int OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}
