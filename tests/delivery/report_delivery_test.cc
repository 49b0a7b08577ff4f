// Reports end to end: with consent in a moved registry root, the two exported report
// operations start the worker thread and reach a real HTTP server on 127.0.0.1 (a Python
// script the test starts and stops), which receives exactly the request bytes of a form
// POST whose token reads back to the report's parameters; without consent nothing reaches
// a server.
#include <brisko/brisko.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/query_builder.h"
#include "link/testing/plain_query.h"
#include "network/report_endpoint.h"
#include "tests/support/consent_setting.h"
#include "tests/support/descriptor_count.h"
#include "tests/support/registry_root.h"
#include "tests/support/report_server.h"
#include "tests/support/temp_dir.h"
#include "thread_utils/query_queue.h"

extern char** environ;

namespace Brisko {
namespace {

constexpr Common::SourceFile kHere{"tests/delivery/report_delivery_test"};

// The recording server: started with the number of requests to take, stopped (killed if
// it still runs) when the object goes.
class RecordServer {
 public:
  RecordServer(const std::string& record, int count) {
    int out[2];
    if (::pipe(out) != 0) ADD_FAILURE() << "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string countText = std::to_string(count);
    const char* argv[] = {BRISKO_PYTHON, BRISKO_RECORD_SERVER, record.c_str(), countText.c_str(), nullptr};
    if (posix_spawn(&pid_, BRISKO_PYTHON, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      ADD_FAILURE() << "cannot start " << BRISKO_RECORD_SERVER;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    port_ = static_cast<uint16_t>(std::stoi(line.empty() ? "0" : line));
  }
  ~RecordServer() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  uint16_t port() const { return port_; }
  // True when the server took all its requests and ended well.
  bool Wait() {
    int status = 0;
    exited_ = ::waitpid(pid_, &status, 0) == pid_;
    return exited_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  uint16_t port_ = 0;
};

// The requests the server recorded, each as it arrived.
std::vector<std::string> ReadRecord(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> requests;
  for (size_t at = 0; at + 4 <= bytes.size();) {
    uint32_t length;
    std::memcpy(&length, bytes.data() + at, 4);
    length = ntohl(length);
    requests.push_back(bytes.substr(at + 4, length));
    at += 4 + length;
  }
  return requests;
}

struct Seen {
  uint32_t code;
  std::string statusLine;
};

// Aims the report connection at a local port for as long as the object lives.
class LocalReportEndpoint {
 public:
  explicit LocalReportEndpoint(uint16_t port) {
    Network::SetReportHostForTesting("127.0.0.1");
    Network::SetReportPortForTesting(port);
  }
  ~LocalReportEndpoint() {
    Network::SetReportHostForTesting(nullptr);
    Network::SetReportPortForTesting(0);
  }
};

Common::Error FileError() {
  Common::Error error(0x40011, kHere.At("Open", 671), u"The file could not be opened.");
  Common::AddPosixError(error, 2);
  return error;
}

TEST(ReportDeliveryTest, WithConsentTheServerReceivesTheExactRequestAndItsToken) {
  ::Testing::TempDir dir("report_delivery");
  ::Testing::MovedRegistryRoot registry("report_delivery");
  ASSERT_EQ(::Testing::StoreSetting(u"CEP", Common::Tdword{1}), "");
  const std::string record = dir.path() + "/requests";
  std::vector<Seen> seen;
  std::mutex lock;
  std::condition_variable changed;
  SetDeliveryObserver([&](const Delivery& d) {
    {
      std::lock_guard<std::mutex> hold(lock);
      seen.push_back({d.outcome.Code(), std::string(d.statusLine)});
    }
    changed.notify_all();
  });

  const Common::Error error = FileError();
  const ProductProperty product = Testing::SampleProduct();
  RawInfo info;
  GetRawInfoByError(error, info, product);
  // The tokens the two exported report operations are expected to send.
  const std::string tokens[] = {BuildErrorQuery(error, product, true, true, true),
                                BuildRawInfoReportQuery(info, product)};
  {
    RecordServer server(record, 2);
    ASSERT_NE(server.port(), 0);
    LocalReportEndpoint endpoint(server.port());
    // The worker starts with the first report, and it is the only thread the library
    // starts. (A thread started and ended first lets a sanitizer start its own helper
    // thread, which it does with the process's first thread.)
    std::thread([] {}).join();
    const int threadsBefore = ThreadCount();
    EXPECT_EQ(SendSerPostQueryToKb(error, product, true).Code(), 0u);
    EXPECT_EQ(ThreadCount(), threadsBefore + 1);
    EXPECT_EQ(SendSerPostQueryToKbFromRawInfo(info, product).Code(), 0u);
    EXPECT_EQ(ThreadCount(), threadsBefore + 1);
    {
      std::unique_lock<std::mutex> hold(lock);
      ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return seen.size() == 2; }));
    }
    EXPECT_TRUE(server.Wait());
  }
  SetDeliveryObserver({});

  for (const Seen& s : seen) {
    EXPECT_EQ(s.code, 0u);
    EXPECT_EQ(s.statusLine, "HTTP/1.0 200 OK");
  }
  const std::vector<std::string> requests = ReadRecord(record);
  ASSERT_EQ(requests.size(), 2u);
  std::string link;
  GetLinkByError(error, link, product, true);
  const auto linkParams = Testing::SplitQuery(Testing::PlainQuery(link));
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string body = "encoded=" + tokens[i];
    const std::string expected = "POST https://" BRISKO_TEST_KB_HOST "/errorcode/ HTTP/1.0\r\n"
                                 "Content-Type:application/x-www-form-urlencoded\r\n"
                                 "Content-Length:" + std::to_string(body.size()) + "\r\n"
                                 "Host:" BRISKO_TEST_KB_HOST "\r\n"
                                 "\r\n" + body;
    EXPECT_EQ(requests[i], expected);
    const size_t bodyAt = requests[i].find("\r\n\r\nencoded=");
    ASSERT_NE(bodyAt, std::string::npos);
    const auto params = Testing::SplitQuery(Testing::PlainQuery(requests[i].substr(bodyAt + 12)));
    EXPECT_NE(std::find(params.begin(), params.end(), std::make_pair(34u, std::string("Automatic"))), params.end());
  }
  // The error's report carries what its link carries, and the marker.
  auto expectedParams = linkParams;
  expectedParams.emplace_back(34u, "Automatic");
  EXPECT_EQ(Testing::SplitQuery(Testing::PlainQuery(requests[0].substr(requests[0].find("encoded=") + 8))),
            expectedParams);
}

TEST(ReportDeliveryTest, WithoutConsentNothingReachesTheServer) {
  struct Case {
    const char* what;
    std::function<std::string()> prepare;  // empty, or what failed
  };
  const Case cases[] = {
      {"no registry at all", [] { return std::string(); }},
      {"the key without the value", [] { return ::Testing::StoreSetting(u"", Common::Tdword{0}, true); }},
      {"zero", [] { return ::Testing::StoreSetting(u"CEP", Common::Tdword{0}); }},
      {"the digit 1 as text", [] { return ::Testing::StoreSetting(u"CEP", Common::TString(u"1")); }},
  };
  ReportServer server;
  LocalReportEndpoint endpoint(server.port());
  const ProductProperty product = Testing::SampleProduct();
  RawInfo info;
  GetRawInfoByError(FileError(), info, product);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::Testing::MovedRegistryRoot registry("report_delivery");
    ASSERT_EQ(c.prepare(), "");
    const int threadsBefore = ThreadCount();
    EXPECT_EQ(SendSerPostQueryToKb(FileError(), product, true).First(), nullptr);
    EXPECT_EQ(SendSerPostQueryToKbFromRawInfo(info, product).First(), nullptr);
    EXPECT_EQ(ThreadCount(), threadsBefore) << "no worker for a report without consent";
  }
  // The worker sends in push order: had any of those been queued, it would arrive before
  // this one.
  ::Testing::MovedRegistryRoot registry("report_delivery");
  ASSERT_EQ(::Testing::StoreSetting(u"CEP", Common::Tdword{1}), "");
  info.supplement = u"the only one";
  ASSERT_EQ(SendSerPostQueryToKbFromRawInfo(info, product).Code(), 0u);
  ASSERT_TRUE(server.WaitForRequests(1));
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("encoded=" + BuildRawInfoReportQuery(info, product)), std::string::npos);
  EXPECT_EQ(server.Accepted(), 1u);
}

}  // namespace
}  // namespace Brisko
