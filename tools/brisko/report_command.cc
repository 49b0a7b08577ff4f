// "brisko report": sends the report of an error given on the command line as the product
// does (consent gate, SendSerPostQueryToKb, the query queue), waits for the worker's one
// delivery and tells what became of it.
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "core/common/registry/linux/registry_roots.h"
#include "link/consent_gate.h"
#include "network/report_endpoint.h"
#include "network/resolve_addresses.h"
#include "thread_utils/query_queue.h"
#include "tools/brisko/command.h"
#include "tools/brisko/error_arguments.h"

namespace BriskoTool {
namespace {

// Sends one error report through the real queue and turns its fate into a message and an exit
// status. RunReport applies the options, checks consent, installs a DeliveryWatch, queues the
// report and then blocks until the worker's observer call or the time limit. The worker and the
// main thread share just the outcome in the watch, guarded by its mutex. The order matters: the
// registry root must be set before consent is read, and the target address and the observer must
// be in place before the report is queued.
constexpr uint64_t kDefaultWaitSeconds = 10;
// One day, 86,400 seconds. The limit also keeps the deadline that wait_for computes from the
// current time far from overflow.
constexpr uint64_t kLongestWaitSeconds = 24 * 60 * 60;
// This code is compared with the result of queueing; the two after it are compared with the
// outcome of the delivery.
constexpr uint32_t kQueueFull = 0x2110004;
constexpr uint32_t kNotConnected = 0x2110001;
constexpr uint32_t kMalformedStatusLine = 0x2110007;

struct Outcome {
  uint32_t code = 0;
  std::string statusLine;
};

// The first delivery the worker reports; this tool queues one report only.
class DeliveryWatch {
 public:
  DeliveryWatch() {
    // The callback captures this, so the watch must stay at one address while it is registered.
    // Its mutex member already rules out copying and moving.
    Brisko::SetDeliveryObserver([this](const Brisko::Delivery& d) {
      {
        std::lock_guard<std::mutex> lock(lock_);
        // Keeps the first outcome, so a later delivery cannot change what WaitFor returns.
        if (outcome_) return;
        // The status line is copied into a string of its own, because the waiting thread reads it
        // after this call has returned.
        outcome_ = Outcome{d.outcome.Code(), std::string(d.statusLine)};
      }
      // Notifying after the lock is released lets the woken thread take the mutex at once.
      done_.notify_all();
    });
  }
  // After this, the worker no longer calls into the watch.
  ~DeliveryWatch() { Brisko::SetDeliveryObserver({}); }

  std::optional<Outcome> WaitFor(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(lock_);
    // The predicate is tested before sleeping, so a delivery that came before this call is not
    // missed, and again after each wake-up, so a spurious one does not end the wait. With a
    // timeout of 0 it just looks at the current state.
    done_.wait_for(lock, timeout, [&] { return outcome_.has_value(); });
    // Empty when the time ran out. The copy is made while the lock is still held.
    return outcome_;
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  std::optional<Outcome> outcome_;
};

// --connect HOST:PORT (the port after the last colon; an IPv6 address in brackets): only
// the connection moves there, the request keeps naming the knowledge-base host. The worker
// reads the host text until the process ends, so it is never freed.
void AimConnection(const std::string& address) {
  const size_t colon = address.rfind(':');
  // "box:8443" splits at 3 into "box" and 8443; ":8443" is refused because its host would be
  // empty.
  if (colon == std::string::npos || colon == 0)
    throw UsageError("--connect: '" + address + "' is not HOST:PORT");
  const uint64_t port = ParseNumberArgument("--connect", std::string_view(address).substr(colon + 1), 65535);
  if (port == 0) throw UsageError("--connect: '" + address + "' has port 0");
  std::string host = address.substr(0, colon);
  // The brackets only separate the address from the port and are not part of the host name. The
  // size test leaves a bare "[]" as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Held through a pointer because a plain static string would be destroyed during process exit,
  // when the worker may still be reading its text.
  static std::string* const kHost = new std::string;
  *kHost = std::move(host);
  Network::SetReportHostForTesting(kHost->c_str());
  // The cast loses nothing: 65535 was given as the upper bound above, and 0 is already refused.
  Network::SetReportPortForTesting(static_cast<uint16_t>(port));
}

std::string Endpoint() { return std::string(Network::ReportHost()) + ":" + std::to_string(Network::ReportPort()); }

// Why no connection was made: a name that does not resolve, or no address accepted.
std::string NoConnection() {
  // The delivery outcome has one code for both causes, so the name is resolved once more to tell
  // them apart. The answer describes the moment of printing, which may differ from the moment of
  // the attempt.
  Network::SocketAddressList addresses;
  if (!Network::ResolveAddresses(addresses, Network::ReportHost(), 0, SOCK_STREAM, 0, Network::ReportPort(), false))
    return "not sent: the host name " + std::string(Network::ReportHost()) + " does not resolve";
  return "not sent: connection to " + Endpoint() + " refused or timed out";
}

int PrintOutcome(const Outcome& outcome) {
  if (outcome.code == 0) {
    std::cout << "sent to " << Endpoint() << ": " << outcome.statusLine << '\n';
    return kExitOk;
  }
  if (outcome.code == kNotConnected) {
    // One code covers two cases here, told apart by the text that came with it: an empty status
    // line means nothing was received, any other text is shown as it came. Codes not listed in
    // this chain end in the last branch.
    std::cout << NoConnection() << '\n';
  } else if (outcome.code == kMalformedStatusLine && outcome.statusLine.empty()) {
    std::cout << "sent to " << Endpoint()
              << ", but no answer: the server closed the connection or stayed silent (time-out)\n";
  } else if (outcome.code == kMalformedStatusLine) {
    std::cout << "sent to " << Endpoint() << ", but the answer is not a status line: " << outcome.statusLine
              << '\n';
  } else {
    std::cout << "not sent: the connection to " << Endpoint() << " failed while the request was written\n";
  }
  return kExitFailure;
}

int RunReport(const Arguments& args) {
  ErrorArguments input(args);
  uint64_t waitSeconds = kDefaultWaitSeconds;
  if (auto v = args.Value("--wait")) waitSeconds = ParseNumberArgument("--wait", *v, kLongestWaitSeconds);
  if (auto v = args.Value("--root")) Common::Registry::SetRegistryFileSystemRoot(*v);
  if (auto v = args.Value("--connect")) AimConnection(*v);

  if (!Brisko::IsCepEnabled()) {
    std::cout << "not sent: no consent to the customer experience programme\n";
    return kExitFailure;
  }
  // Installed before queueing, since the worker could otherwise finish before anyone listens. Its
  // destructor removes the observer on each return below.
  DeliveryWatch watch;
  const Common::Error queued = Brisko::SendSerPostQueryToKb(input.Error(), input.Product(), input.LogMarker());
  if (queued.Code() == kQueueFull) {
    std::cout << "not sent: the report queue is full\n";
    return kExitFailure;
  }
  if (const std::optional<Outcome> outcome = watch.WaitFor(std::chrono::seconds(waitSeconds)))
    return PrintOutcome(*outcome);
  std::cout << "not delivered within " << waitSeconds << " s (time-out); the report is dropped\n";
  return kExitFailure;
}

std::vector<OptionInfo> ReportOptions() {
  // The link options come first because ErrorArguments reads the error and product from the same
  // command line; the three added names must match the args.Value calls in RunReport.
  std::vector<OptionInfo> options = LinkOptions();
  options.push_back({"--root", true});
  options.push_back({"--wait", true});
  options.push_back({"--connect", true});
  return options;
}

std::string ReportHelp() {
  return std::string(
             "Usage: brisko report [--root DIR] [--wait SECONDS] [--connect HOST:PORT]\n"
             "                     [OPTION...] [RECORD...]\n"
             "\n"
             "Sends the report of an error chain to the knowledge-base server, as the product\n"
             "does when the user has agreed to the customer experience programme, and prints\n"
             "what became of it: the status line the server answered, or why nothing was\n"
             "delivered (no consent, queue full, name not resolved, connection refused,\n"
             "time-out). Exits 0 only when a status line came back.\n"
             "\n"
             "  --root DIR         the file-system root of the settings registry, where the\n"
             "                     consent is read (default /)\n"
             "  --wait SECONDS     how long to wait for the delivery (default 10); then the\n"
             "                     report is dropped and the tool exits within 2 more seconds\n"
             "  --connect HOST:PORT\n"
             "                     send to this address instead of the knowledge-base host;\n"
             "                     the request still names the host\n") +
         kProductOptionsHelp + kLinkOptionsHelp + "\n" + kRecordsHelp +
         "\n"
         "Example:\n"
         "  brisko report --wait 5 0x40011@core/file/unix/posixsp:Open:671 errno=2\n";
}

}  // namespace

const Command kReportCommand{"report", "send the report of an error to the knowledge-base server", ReportHelp,
                             ReportOptions, RunReport};

}  // namespace BriskoTool
