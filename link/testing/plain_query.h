// Test support: the plain query text inside a token or link, read back with OpenSSL's
// own AES decryption so that the tests do not trust the library's encoder; and the
// sample product the tests describe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <brisko/brisko.h>

namespace Brisko::Testing {

// The query text of a token (or of a link: the part after the last "/"), trailing zero
// bytes removed. Fails the current test and returns empty when the token is malformed
// or its digest does not match.
std::string PlainQuery(std::string_view tokenOrLink);

// The parameters of a query text in their order. The test values never contain '";'.
std::vector<std::pair<uint32_t, std::string>> SplitQuery(std::string_view text);

// Just the keys, in their order.
std::vector<uint32_t> QueryKeys(std::string_view tokenOrLink);

// The product the tests describe: 7.1, build 42780, "Mirrovan Home", number 3, "trial".
ProductProperty SampleProduct();

}  // namespace Brisko::Testing
