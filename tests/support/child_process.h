// Test support: running a check in a forked child process, also as another user, and
// hearing back its message.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace Testing {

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

}  // namespace Testing
