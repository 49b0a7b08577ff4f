// The wire side of a report: one fresh plain TCP connection per request, head and body
// written as they are, and only the status line of the answer read back.
#pragma once

#include <brisko/error.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http_utils/query.h"
#include "network/tcp_socket.h"

namespace Brisko::HttpUtils {

// The longest status line read; a longer one is malformed rather than a reason to keep
// reading.
inline constexpr size_t kMaxStatusLineBytes = 8 * 1024;

// Connects to host:port (with the report time-outs) over socket, which must hold no
// descriptor yet: its owner may publish it first, so that another thread can Interrupt
// the send. Sends the query's head and body in one write each and reads the status
// line. Returns success for every well-formed status line, whatever its code, and
// otherwise the error; nothing is thrown and nothing retried. statusLine, when given,
// receives the status line read (without its line end), even a malformed one.
Common::Error SendInsecureHttpQuery(const Query& query, const char* host, uint16_t port,
                                    Network::TCPSocket& socket, std::string* statusLine = nullptr);

// Reads the status line one byte per receive up to its first CR or LF (a closed
// connection, a failed or timed-out receive also end it) and checks that its code field,
// between the first and the second blank, is a number. Throws Common::Error when not.
// line receives the bytes read, without the line end.
void ReadResponseCode(Network::StreamSocket& socket, std::string& line);
void ReadResponseCode(Network::StreamSocket& socket);

}  // namespace Brisko::HttpUtils
