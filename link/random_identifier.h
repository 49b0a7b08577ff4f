// The random identifier of a load of the library (query parameter 14): 16 random bytes
// shaped and printed like a version 4 UUID.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Brisko {

// Fills bytes from /dev/urandom; what the device cannot give comes from rand().
void FillRandomBytes(std::span<uint8_t> bytes);

// Sets the version and variant bits and prints the 36 upper-case characters; the first
// three groups show their bytes in little-endian order.
std::string FormatRandomIdentifier(std::span<const uint8_t, 16> bytes);

// A new identifier from fresh random bytes.
std::string NewRandomIdentifier();

}  // namespace Brisko
