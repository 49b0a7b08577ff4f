// The consent gate on a moved registry root: which settings give consent, missing
// resource strings, a change between two calls, a setting written by another process,
// and a peer that keeps the settings document locked longer than the gate waits.
#include "link/consent_gate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/include/common/registry/helpers.h"
#include "tests/support/child_process.h"
#include "tests/support/consent_setting.h"
#include "tests/support/file_helpers.h"
#include "tests/support/registry_root.h"

namespace Brisko {
namespace {

using Testing::kSettingsPath;
using Testing::StoreSetting;
// Path below the moved registry root of the document that StoreSetting writes; later tests stat
// and lock this same file.
constexpr const char* kSettingsFile = "etc/Quenlor/MirrovanHome.config";

// Each case is asked through both overloads, so the test also ties the two resource strings to
// kSettingsPath and CEP.
TEST(ConsentGate, OnlyANonZeroDwordGivesConsent) {
  struct Case {
    const char* what;
    // Runs once the registry root has been moved, so what it writes lands in that case's own
    // directory.
    std::function<void(const Testing::MovedRegistryRoot&)> prepare;
    bool consent;
  };
  // The returned closure copies name and content, since it runs long after store has returned. A
  // failed ASSERT inside it ends only the closure, not the loop over the cases.
  auto store = [](const char16_t* name, Common::RegistryValue content) {
    return [=](const Testing::MovedRegistryRoot&) { ASSERT_EQ(StoreSetting(name, content), ""); };
  };
  // Writes the text straight to disk, past StoreSetting, which makes malformed documents possible.
  // mkdir creates one level at a time and fails on an existing directory, so this needs a fresh
  // root.
  auto document = [](const std::string& text) {
    return [=](const Testing::MovedRegistryRoot& root) {
      ASSERT_EQ(mkdir((root / "etc").c_str(), 0755), 0);
      ASSERT_EQ(mkdir((root / "etc/Quenlor").c_str(), 0755), 0);
      Testing::WriteFile(root / kSettingsFile, text);
    };
  };
  // The text, qword and bytes cases all hold 1 and still give no consent: the stored type must
  // match, not just the number. The value stored as cep is found when CEP is asked for, as names
  // match regardless of case.
  const Case cases[] = {
      {"no registry at all", [](const Testing::MovedRegistryRoot&) {}, false},
      {"the key without the value", [](const Testing::MovedRegistryRoot&) { ASSERT_EQ(StoreSetting(u"", Common::Tdword{0}, true), ""); },
       false},
      {"zero", store(u"CEP", Common::Tdword{0}), false},
      {"one", store(u"CEP", Common::Tdword{1}), true},
      {"all bits", store(u"CEP", Common::Tdword{0xFFFFFFFF}), true},
      {"another name's case", store(u"cep", Common::Tdword{1}), true},
      {"another value only", store(u"Other", Common::Tdword{1}), false},
      {"the digit 1 as text", store(u"CEP", Common::TString(u"1")), false},
      {"a qword", store(u"CEP", Common::Tqword{1}), false},
      {"bytes", store(u"CEP", Common::TBinaryValue{1}), false},
      {"a dword text that does not parse",
       document("<registry name=\"MirrovanHome\"><key name=\"Settings\">"
                "<value name=\"CEP\" type=\"Tdword\">\"one\"</value></key></registry>"),
       false},
      {"a document that does not parse",
       document("<registry name=\"MirrovanHome\"><key name=\"Settings\"><value name=\"CEP\" type=\"Tdword\">\"1\""),
       false},
      {"a document written by hand",
       document("<registry name=\"MirrovanHome\"><key name=\"Settings\">"
                "<value name=\"CEP\" type=\"Tdword\">\"1\"</value></key></registry>"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root per case keeps one case's setting from answering for the next.
    Testing::MovedRegistryRoot root("consent");
    c.prepare(root);
    EXPECT_EQ(IsCepEnabled(), c.consent);
    EXPECT_EQ(IsCepEnabled(kSettingsPath, u"CEP"), c.consent);
  }
}

TEST(ConsentGate, MissingResourceStringsMeanNoConsent) {
  Testing::MovedRegistryRoot root("consent");
  ASSERT_EQ(StoreSetting(u"CEP", Common::Tdword{1}), "");
  // Shows that the stored setting does give consent, so the refusals below can only come from the
  // null arguments.
  EXPECT_TRUE(IsCepEnabled(kSettingsPath, u"CEP"));
  EXPECT_FALSE(IsCepEnabled(nullptr, u"CEP"));
  EXPECT_FALSE(IsCepEnabled(kSettingsPath, nullptr));
  EXPECT_FALSE(IsCepEnabled(nullptr, nullptr));
}

TEST(ConsentGate, ReadsTheSettingAnewOnEveryCall) {
  Testing::MovedRegistryRoot root("consent");
  ASSERT_EQ(StoreSetting(u"CEP", Common::Tdword{1}), "");
  EXPECT_TRUE(IsCepEnabled());
  // An answer remembered from the first call would still be true here.
  ASSERT_EQ(StoreSetting(u"CEP", Common::Tdword{0}), "");
  EXPECT_FALSE(IsCepEnabled());
  // Reading leaves the document as it was.
  struct stat before {};
  ASSERT_EQ(stat((root / kSettingsFile).c_str(), &before), 0);
  EXPECT_FALSE(IsCepEnabled());
  struct stat after {};
  ASSERT_EQ(stat((root / kSettingsFile).c_str(), &after), 0);
  // Replacing the file by a rename would change the inode; writing it in place would show in the
  // modification time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(ConsentGate, SeesASettingAnotherProcessWrote) {
  Testing::MovedRegistryRoot root("consent");
  // Reads once before the child writes, so a result kept in this process would make the last check
  // fail.
  EXPECT_FALSE(IsCepEnabled());
  EXPECT_EQ(Testing::RunInChild([] { return StoreSetting(u"CEP", Common::Tdword{1}); }), "");
  EXPECT_TRUE(IsCepEnabled());
}

// POSIX record locks belong to a process and never conflict within it, so the lock has to be held
// by a forked child.
TEST(ConsentGate, APeerHoldingTheLockTooLongMeansNoConsentInBoundedTime) {
  Testing::MovedRegistryRoot root("consent");
  ASSERT_EQ(StoreSetting(u"CEP", Common::Tdword{1}), "");
  int ready[2];
  // No byte travels through this pipe: closing its write end is the signal that ends the peer.
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const std::string path = root / kSettingsFile;
  const pid_t peer = fork();
  if (peer == 0) {
    // The peer: an exclusive lock on byte 0, held until the parent closes the pipe.
    close(ready[0]);
    // The child's own copy of the write end must go, or its read below would never see end of
    // file.
    close(release[1]);
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    // F_SETLK fails at once instead of waiting, so a lock that can't be had is reported as 'n' and
    // doesn't hang the test.
    const char status = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    if (write(ready[1], &status, 1) != 1) _exit(2);
    char ignored;
    (void)read(release[0], &ignored, 1);
    _exit(0);
  }
  // Without this, a child that died before writing would leave the read below blocked instead of
  // returning 0.
  close(ready[1]);
  close(release[0]);
  char status = 0;
  ASSERT_EQ(read(ready[0], &status, 1), 1);
  ASSERT_EQ(status, 'y');

  const auto start = std::chrono::steady_clock::now();
  const bool consent = IsCepEnabled();
  const auto waited = std::chrono::steady_clock::now() - start;
  // Releases the peer before any check on the result; waitpid then makes sure its lock is gone
  // before the final read.
  close(release[1]);
  int exitStatus = 0;
  waitpid(peer, &exitStatus, 0);
  close(ready[0]);

  EXPECT_FALSE(consent);
  // The registry's lock wait is five seconds; the gate must give up soon after it.
  EXPECT_GE(waited, std::chrono::seconds(4));
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_TRUE(IsCepEnabled()) << "once the peer is gone the setting reads again";
}

}  // namespace
}  // namespace Brisko
