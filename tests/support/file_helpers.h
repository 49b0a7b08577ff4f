// Test support: writing and inspecting files behind the library's back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace Testing {

// Mode 0644, less the umask, applies only on creation; an existing file is emptied but keeps its
// mode.
inline void WriteFile(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

// A symbolic link counts even when its target is missing, because lstat does not follow it.
inline bool Exists(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0;
}

// Includes the file type bits, so mask with 07777 to compare permissions; 0 means lstat failed.
inline mode_t ModeOf(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0 ? s.st_mode : 0;
}

}  // namespace Testing
