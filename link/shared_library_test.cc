// libbrisko.so loaded with dlopen beside the internal libraries this program links: each
// of the five operations, reached in the shared file by its exported name, gives what the
// internal libraries give for the same inputs. The shared file is a load of its own, so
// only its random load identifier (parameter 14) may differ, and must.
//
// The errors passed in are made by this program's copy of the error model and read by the
// shared file's copy. Both are built from the same sources, so the records have the same
// layout, and a record's kind is always reached through the record itself.
#include <brisko/brisko.h>
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "link/param_keys.h"
#include "link/testing/plain_query.h"
#include "tests/support/child_process.h"
#include "tests/support/registry_root.h"

namespace Brisko {
namespace {

constexpr Common::SourceFile kHere{"link/shared_library_test"};

// The five operations as libbrisko.so exports them.
struct SharedOperations {
  decltype(&GetLinkByError) linkByError = nullptr;
  decltype(&GetLinkByRawInfo) linkByRawInfo = nullptr;
  decltype(&GetRawInfoByError) rawInfoByError = nullptr;
  decltype(&SendSerPostQueryToKb) send = nullptr;
  decltype(&SendSerPostQueryToKbFromRawInfo) sendFromRawInfo = nullptr;
};

template <typename F>
void Find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  EXPECT_NE(function, nullptr) << name;
}

// Loaded once and kept for the process: unloading would stop its load-time state.
const SharedOperations& Shared() {
  static const SharedOperations operations = [] {
    SharedOperations ops;
    void* library = dlopen(BRISKO_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    if (library == nullptr) return ops;
    Find(library, "_ZN6Brisko14GetLinkByErrorERKN6Common5ErrorERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_15ProductPropertyEb", ops.linkByError);
    Find(library, "_ZN6Brisko16GetLinkByRawInfoERNS_7RawInfoERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_15ProductPropertyE", ops.linkByRawInfo);
    Find(library, "_ZN6Brisko17GetRawInfoByErrorERKN6Common5ErrorERNS_7RawInfoERKNS_15ProductPropertyE", ops.rawInfoByError);
    Find(library, "_ZN6Brisko20SendSerPostQueryToKbERKN6Common5ErrorERKNS_15ProductPropertyEb", ops.send);
    Find(library, "_ZN6Brisko31SendSerPostQueryToKbFromRawInfoERKNS_7RawInfoERKNS_15ProductPropertyE", ops.sendFromRawInfo);
    return ops;
  }();
  return operations;
}

Common::Error FileError() {
  Common::Error error(0x40011, kHere.At("Open", 41), "open failed");
  Common::AddPosixError(error, 2);
  return error;
}

// The load identifier of params, which is then blanked so that the rest can be compared.
std::string TakeIdentifier(std::map<uint32_t, std::string>& params) {
  return std::exchange(params[kParamLoadIdentifier], "");
}

struct Query {
  std::string base;  // the link up to the token
  std::vector<std::pair<uint32_t, std::string>> params;
  std::string identifier;
};

Query Read(const std::string& link) {
  Query q{link.substr(0, link.rfind('/') + 1), Testing::SplitQuery(Testing::PlainQuery(link)), ""};
  for (auto& [key, value] : q.params) {
    if (key == kParamLoadIdentifier) q.identifier = std::exchange(value, "");
  }
  return q;
}

void ExpectSameButIdentifier(const std::string& shared, const std::string& internal) {
  const Query s = Read(shared);
  const Query i = Read(internal);
  EXPECT_EQ(s.base, std::string("https://") + BRISKO_TEST_KB_HOST + "/errorcode/");
  EXPECT_EQ(s.base, i.base);
  EXPECT_EQ(s.params, i.params);
  EXPECT_EQ(s.identifier.size(), 36u);
  EXPECT_NE(s.identifier, i.identifier) << "the operation did not run in the shared file's own load";
}

void ExpectSameFacts(RawInfo shared, RawInfo internal) {
  EXPECT_NE(TakeIdentifier(shared.params), TakeIdentifier(internal.params));
  EXPECT_EQ(shared.params, internal.params);
  auto sites = [](const RawInfo& info) {
    std::vector<std::tuple<uint64_t, const char*, const char*, uint32_t, uint32_t>> out;
    for (const ErrorSite& s : info.sites) {
      out.emplace_back(s.location.id, s.location.file, s.location.function, s.location.line, s.code);
    }
    return out;
  };
  EXPECT_EQ(sites(shared), sites(internal));
  EXPECT_EQ(shared.codes, internal.codes);
  EXPECT_EQ(shared.supplement, internal.supplement);
}

TEST(SharedLibrary, LinksMatchTheInternalLibraries) {
  const SharedOperations& shared = Shared();
  ASSERT_NE(shared.linkByError, nullptr);
  ASSERT_NE(shared.linkByRawInfo, nullptr);
  const ProductProperty product = Testing::SampleProduct();
  const struct {
    const char* name;
    Common::Error error;
    bool logMarker;
  } cases[] = {{"success value", Common::Success(), false}, {"file error with its cause", FileError(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sharedLink = "old";
    std::string internalLink;
    shared.linkByError(c.error, sharedLink, product, c.logMarker);
    GetLinkByError(c.error, internalLink, product, c.logMarker);
    ExpectSameButIdentifier(sharedLink, internalLink);

    RawInfo info;
    GetRawInfoByError(c.error, info, product);
    info.supplement = u"caller's note";
    RawInfo sharedInfo = info;
    RawInfo internalInfo = info;
    shared.linkByRawInfo(sharedInfo, sharedLink, product);
    GetLinkByRawInfo(internalInfo, internalLink, product);
    ExpectSameButIdentifier(sharedLink, internalLink);
    ExpectSameFacts(sharedInfo, internalInfo);  // both merged the common parameters
  }
}

TEST(SharedLibrary, FactsMatchTheInternalLibraries) {
  ASSERT_NE(Shared().rawInfoByError, nullptr);
  const Common::Error error = FileError();
  RawInfo shared;
  RawInfo internal;
  Shared().rawInfoByError(error, shared, Testing::SampleProduct());
  GetRawInfoByError(error, internal, Testing::SampleProduct());
  ASSERT_EQ(shared.sites.size(), 2u);
  ExpectSameFacts(shared, internal);
}

TEST(SharedLibrary, ReportsMatchTheInternalLibraries) {
  ASSERT_NE(Shared().send, nullptr);
  ASSERT_NE(Shared().sendFromRawInfo, nullptr);
  const Common::Error error = FileError();
  RawInfo info;
  GetRawInfoByError(error, info, Testing::SampleProduct());
  // Without consent both answer success and send nothing. The internal libraries read a
  // registry below a temporary root; the shared file's root cannot be moved from here, so
  // its calls run in a child without the rights to create anything in the real registry
  // directories (which then count as missing: no consent).
  uint32_t internal[2];
  {
    ::Testing::MovedRegistryRoot registry("shared_library");
    internal[0] = SendSerPostQueryToKb(error, Testing::SampleProduct(), true).Code();
    internal[1] = SendSerPostQueryToKbFromRawInfo(info, Testing::SampleProduct()).Code();
  }
  auto compare = [&]() -> std::string {
    const uint32_t shared[3] = {Shared().send(error, Testing::SampleProduct(), true).Code(),
                                Shared().sendFromRawInfo(info, Testing::SampleProduct()).Code(),
                                Shared().send(error, Testing::SampleProduct(), false).Code()};
    if (shared[0] != internal[0] || shared[1] != internal[1] || shared[2] != 0) return "the shared file answers otherwise";
    return "";
  };
  EXPECT_EQ(getuid() == 0 ? ::Testing::RunAsNobody(compare) : ::Testing::RunInChild(compare), "");
}

}  // namespace
}  // namespace Brisko
