// The report host and port with their test overrides; atomic, as the sending thread reads
// them.
#include "network/report_endpoint.h"

#include <atomic>

namespace Network {
namespace {
std::atomic<uint16_t> g_port_override{0};
std::atomic<const char*> g_host_override{nullptr};
}  // namespace

const char* KnowledgeBaseHost() { return BRISKO_KB_HOST_NAME; }

const char* ReportHost() {
  const char* host = g_host_override.load(std::memory_order_acquire);
  return host != nullptr ? host : KnowledgeBaseHost();
}

void SetReportHostForTesting(const char* host) { g_host_override.store(host, std::memory_order_release); }

uint16_t ReportPort() {
  const uint16_t port = g_port_override.load(std::memory_order_relaxed);
  return port != 0 ? port : kReportPort;
}

void SetReportPortForTesting(uint16_t port) { g_port_override.store(port, std::memory_order_relaxed); }

}  // namespace Network
