// A shared library with the report path inside, for the unload tests: it queues a report
// to a chosen host and port, so a test can unload it while the worker is sending.
#include <cstdint>

#include "link/report_delivery.h"
#include "network/report_endpoint.h"

extern "C" __attribute__((visibility("default"))) uint32_t brisko_probe_enqueue(const char* host, uint16_t port) {
  Network::SetReportHostForTesting(host);
  Network::SetReportPortForTesting(port);
  return Brisko::EnqueueSerPostQuery("probe").Code();
}
