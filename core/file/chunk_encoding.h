// The payloads of restore-stream chunks, built from values: the writing side of what
// the restore reads (attribute records, times, extended attributes, Win32 stream
// headers). The library itself only reads chunks; packers and tests write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/file/backup.h"

namespace RestoreHelpers {

void AppendLE16(std::string& out, uint16_t value);
void AppendLE32(std::string& out, uint32_t value);
void AppendLE64(std::string& out, uint64_t value);

// Type 1.
std::string EncodeDosAttributes(uint32_t attributes);
// Type 5: modification, then access time, milliseconds since 1970.
std::string EncodeTimes(int64_t modifyMs, int64_t accessMs);
// Type 6: the record with its length set from extra, then extra (a device node's
// major and minor from EncodeDeviceNumbers, or a link's text).
std::string EncodePosixAttributes(uint32_t type, uint32_t user, uint32_t group, uint32_t mode,
                                  std::string_view extra = {});
std::string EncodeDeviceNumbers(uint32_t major, uint32_t minor);
// One record of a type-7 payload; a payload is any number of them back to back.
std::string EncodeXattr(std::string_view name, std::string_view value);
// Type 10.
std::string EncodeFinalRequests(uint32_t flags);
// A Win32 backup stream header announcing size bytes after the name (UTF-16LE bytes).
std::string EncodeWinntStreamHeader(uint32_t id, uint64_t size, std::string_view nameBytes = {});

}  // namespace RestoreHelpers
