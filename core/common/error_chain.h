// The serialised form of an error chain, and a bounded reader of it.
//
// Threads: serialising only reads the chain, so one error (or copies of it) may be
// serialised on several threads at once; each call builds its own bytes, and the reader
// works on the caller's bytes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/common/error.h"

namespace Common {

struct SerializedChain {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

// 0x01, then per record: code, location id, UTF-8 text, named parameters, the
// location's "$file", "$func" and "$line", and an empty name. Success is 0x01 alone.
// Should memory run short the bytes end where the append failed.
SerializedChain SerializeErrorChain(const Error& error);

// One record read back from the serialised form.
struct ChainParam {
  std::string name;
  char type = 0;  // 'A', 'W' or 'N'
  std::string text;
  uint64_t number = 0;
};
struct ChainRecord {
  uint32_t code = 0;
  uint64_t locationId = 0;
  std::string text;
  std::vector<ChainParam> params;
};

// Reads a serialised chain. Every field is checked against the bytes that remain, so
// the record count, nesting and text sizes are bounded by the input length; null for
// anything malformed.
std::optional<std::vector<ChainRecord>> DeserializeErrorChain(std::span<const uint8_t> bytes);

}  // namespace Common
