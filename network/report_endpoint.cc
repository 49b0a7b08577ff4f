// The report port with its test override; atomic, as the sending thread reads it.
#include "network/report_endpoint.h"

#include <atomic>

namespace Network {
namespace {
std::atomic<uint16_t> g_port_override{0};
}  // namespace

uint16_t ReportPort() {
  const uint16_t port = g_port_override.load(std::memory_order_relaxed);
  return port != 0 ? port : kReportPort;
}

void SetReportPortForTesting(uint16_t port) { g_port_override.store(port, std::memory_order_relaxed); }

}  // namespace Network
