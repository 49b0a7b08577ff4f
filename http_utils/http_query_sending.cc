// Sends a report request and checks the status line of the answer.
#include "http_utils/http_query_sending.h"

#include <string>
#include <utility>

#include "core/common/number_text.h"
#include "network/report_endpoint.h"
#include "network/tcp_socket.h"

namespace Brisko::HttpUtils {
namespace {

constexpr Common::SourceFile kSource{"http_utils/http_query_sending"};

constexpr uint32_t kNotConnected = 0x2110001;
constexpr uint32_t kHeadNotSent = 0x2110002;
constexpr uint32_t kBodyNotSent = 0x2110003;
constexpr uint32_t kMalformedStatusLine = 0x2110007;

// The status line without its line end; reading stops after kMaxStatusLineBytes bytes,
// and a line that long is reported as such by returning false.
bool ReadStatusLine(Network::StreamSocket& socket, std::string& line) {
  line.clear();
  char byte;
  while (socket.Receive(&byte, 1, nullptr, 0, false) == 1) {
    if (byte == '\r' || byte == '\n') return true;
    if (line.size() == kMaxStatusLineBytes) return false;
    line.push_back(byte);
  }
  return true;
}

}  // namespace

void ReadResponseCode(Network::StreamSocket& socket) {
  std::string line;
  ReadResponseCode(socket, line);
}

void ReadResponseCode(Network::StreamSocket& socket, std::string& line) {
  // Too long: no code field worth parsing, reported like a line without a number.
  if (!ReadStatusLine(socket, line)) throw Common::Error(kMalformedStatusLine, kSource.At("ReadResponseCode", 58));
  const size_t first = line.find(' ');
  if (first == std::string::npos) throw Common::Error(kMalformedStatusLine, kSource.At("ReadResponseCode", 47));
  const size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) throw Common::Error(kMalformedStatusLine, kSource.At("ReadResponseCode", 52));
  uint64_t code = 0;
  if (!Common::ParseUnsigned(std::string_view(line).substr(first + 1, second - first - 1), 10, code))
    throw Common::Error(kMalformedStatusLine, kSource.At("ReadResponseCode", 58));
}

Common::Error SendInsecureHttpQuery(const Query& query, const char* host, uint16_t port,
                                    Network::TCPSocket& socket, std::string* statusLine) {
  if (!socket.Connect(host, port, Network::kReportConnectTimeoutMs))
    return Common::Error(kNotConnected, kSource.At("SendInsecureHttpQuery", 78));
  // A silent server must not hold the sender for ever; its time-out reads as a close.
  socket.SetReceiveTimeout(Network::kReportReceiveTimeoutMs);
  if (!socket.Send(query.HeadData(), query.HeadSize(), nullptr, 0, nullptr, 0))
    return Common::Error(kHeadNotSent, kSource.At("SendInsecureHttpQuery", 82));
  if (query.BodySize() != 0 && !socket.Send(query.BodyData(), query.BodySize(), nullptr, 0, nullptr, 0))
    return Common::Error(kBodyNotSent, kSource.At("SendInsecureHttpQuery", 86));
  Common::Error result = Common::Success();
  std::string line;
  try {
    ReadResponseCode(socket, line);
  } catch (const Common::Error& error) {
    result = error;
  }
  if (statusLine != nullptr) *statusLine = std::move(line);
  return result;
}

}  // namespace Brisko::HttpUtils
