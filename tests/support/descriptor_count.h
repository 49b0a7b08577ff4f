// Test support: how many descriptors the process has open, to show failure paths leak
// none, and how many threads it runs, to show which threads the library starts.
#pragma once

#include <dirent.h>

inline int OpenDescriptorCount() {
  DIR* dir = opendir("/proc/self/fd");
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

// The process's threads; a sanitizer may add its own, so tests compare counts.
inline int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  int count = 0;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}
