// Where and how patiently the report sender talks to the knowledge-base server: its host
// (a build setting) and port (80; tests may aim both elsewhere) and the time-outs that keep a silent server from
// holding the sending thread for ever.
#pragma once

#include <cstdint>

namespace Network {

// A connect that takes longer fails like a refused one.
inline constexpr uint32_t kReportConnectTimeoutMs = 10'000;
// A receive that waits longer counts as a closed connection.
inline constexpr uint32_t kReportReceiveTimeoutMs = 30'000;

inline constexpr uint16_t kReportPort = 80;

// The port reports go to: kReportPort unless a test chose another one.
uint16_t ReportPort();

// The knowledge-base server's host name, as the build set it: the request's Host line.
const char* KnowledgeBaseHost();

// The host reports connect to: KnowledgeBaseHost() unless a test chose another one. Only
// the connection moves; the request keeps naming the knowledge-base server.
const char* ReportHost();

// For tests: sends reports to port (0: back to kReportPort). Internal to the library;
// nothing of it is exported.
void SetReportPortForTesting(uint16_t port);

// For tests: connects reports to host, a text that must outlive its use (null: back to
// KnowledgeBaseHost()). Internal like the port override.
void SetReportHostForTesting(const char* host);

}  // namespace Network
