// The worker's bounded stop where it matters: a library holding a send to a server that
// accepts and never answers is unloaded with dlclose, or its process exits, and each
// finishes within the bound instead of waiting for the server.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/loopback_server.h"
#include "tests/support/report_server.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

using Enqueue = uint32_t (*)(const char*, uint16_t);

// Waits this long for a send in progress, then interrupts it; the tests allow a generous
// margin above it.
constexpr auto kStopWait = milliseconds(2000);
constexpr auto kBound = seconds(5);

void SilentAnswer(int peer, const std::string&) { ReadAll(peer); }  // until the client goes

// The product's resource library stays loaded in its processes while ours comes and goes;
// so here too, or the unload of the probe would take it along with its state.
void KeepResourceLibraryLoaded() {
  static void* const resources = dlopen(BRISKO_RESOURCE_LIBRARY, RTLD_NOW);
  ASSERT_NE(resources, nullptr) << dlerror();
}

TEST(UnloadTest, DlcloseWhileAServerStaysSilent) {
  KeepResourceLibraryLoaded();
  ReportServer silent(SilentAnswer);
  void* library = dlopen(BRISKO_UNLOAD_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto enqueue = reinterpret_cast<Enqueue>(dlsym(library, "brisko_probe_enqueue"));
  ASSERT_NE(enqueue, nullptr);
  ASSERT_EQ(enqueue("127.0.0.1", silent.port()), 0u);
  ASSERT_TRUE(silent.WaitForAccepted(1));
  const auto start = steady_clock::now();
  EXPECT_EQ(dlclose(library), 0);
  const auto took = steady_clock::now() - start;
  EXPECT_GE(took, kStopWait - milliseconds(100));
  EXPECT_LT(took, kBound);
  // Really unloaded, so its destructors ran and no thread of it is left.
  EXPECT_EQ(dlopen(BRISKO_UNLOAD_PROBE, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The child of the next test, a fresh process of this program: it queues a report to the
// port it is given and exits while the worker sends.
constexpr char kChildPort[] = "BRISKO_UNLOAD_CHILD_PORT";

TEST(UnloadTest, ChildExitsWhileSending) {
  const char* port = std::getenv(kChildPort);
  if (port == nullptr) GTEST_SKIP() << "run by ProcessExitWhileAServerStaysSilent";
  KeepResourceLibraryLoaded();
  void* library = dlopen(BRISKO_UNLOAD_PROBE, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) _exit(3);
  const auto enqueue = reinterpret_cast<Enqueue>(dlsym(library, "brisko_probe_enqueue"));
  if (enqueue == nullptr || enqueue("127.0.0.1", static_cast<uint16_t>(std::atoi(port))) != 0) _exit(4);
  std::this_thread::sleep_for(milliseconds(300));  // the worker is in its send by now
  std::exit(0);                                    // runs the library's destructors
}

TEST(UnloadTest, ProcessExitWhileAServerStaysSilent) {
  ReportServer silent(SilentAnswer);
  const std::string portSetting = std::string(kChildPort) + "=" + std::to_string(silent.port());
  char filter[] = "--gtest_filter=UnloadTest.ChildExitsWhileSending";
  char self[] = "/proc/self/exe";
  char* argv[] = {self, filter, nullptr};
  char* env[] = {const_cast<char*>(portSetting.c_str()), nullptr};
  const auto start = steady_clock::now();
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, env), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const auto took = steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(silent.Accepted(), 1u);
  EXPECT_GE(took, kStopWait);
  EXPECT_LT(took, kBound);
}

}  // namespace
