// Test helpers for the POSIX directory and the name converter: a temporary directory
// that removes itself, the count of open descriptors, small file helpers, and running a
// check in a child process, also as another user.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "core/common/utf.h"
#include "core/file/unix/posix_dir.h"
#include "tests/file/expect_file_error.h"
#include "tests/file/descriptor_count.h"
#include "tests/support/temp_dir.h"

namespace posix_dir_test {

inline constexpr char kPosix[] = "core/file/unix/posixsp";

// The directory each test here works in.
class TempDir : public Testing::TempDir {
 public:
  TempDir() : Testing::TempDir("posix_dir") {}
};

inline void WriteFile(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

inline bool Exists(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0 ? s.st_mode : 0;
}

inline std::u16string Wide(const std::string& utf8) { return Common::FromUtf8(utf8); }

inline std::string ParamOf(const Common::Error& error, const char* name) {
  const Common::ErrorRecord* r = error.First();
  const char* value = r != nullptr ? Common::RecordStringParam(*r, name) : nullptr;
  return value != nullptr ? value : "";
}

// Runs check in a forked child; its message (empty for success) comes back as the
// result.
inline std::string RunInChild(const std::function<std::string()>& check) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string failure = check();
    if (!failure.empty() && write(fds[1], failure.data(), failure.size()) < 0) _exit(2);
    _exit(failure.empty() ? 0 : 1);
  }
  close(fds[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "child did not exit";
  return WEXITSTATUS(status) == 0 ? "" : report;
}

// RunInChild after dropping root for the unprivileged "nobody" (65534).
inline std::string RunAsNobody(const std::function<std::string()>& check) {
  return RunInChild([&]() -> std::string {
    if (setgid(65534) != 0 || setuid(65534) != 0) return "cannot drop privileges";
    return check();
  });
}

}  // namespace posix_dir_test
