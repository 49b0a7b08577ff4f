// Building restore-stream chunk payloads.
#include "core/file/chunk_encoding.h"

namespace RestoreHelpers {

// Builds chunk payloads as byte strings from integers and raw bytes. The append functions stack:
// 64 bits go out as two 32-bit halves and those as two 16-bit halves, low half first, so 0x1234
// becomes 34 12. The encoders add fields without padding, so their order is the format.
void AppendLE16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void AppendLE32(std::string& out, uint32_t value) {
  AppendLE16(out, static_cast<uint16_t>(value));
  AppendLE16(out, static_cast<uint16_t>(value >> 16));
}

void AppendLE64(std::string& out, uint64_t value) {
  AppendLE32(out, static_cast<uint32_t>(value));
  AppendLE32(out, static_cast<uint32_t>(value >> 32));
}

std::string EncodeDosAttributes(uint32_t attributes) {
  std::string out;
  AppendLE32(out, attributes);
  return out;
}

std::string EncodeTimes(int64_t modifyMs, int64_t accessMs) {
  std::string out;
  // The cast keeps the bit pattern, so times before 1970 survive: -1 becomes eight FF bytes.
  AppendLE64(out, static_cast<uint64_t>(modifyMs));
  AppendLE64(out, static_cast<uint64_t>(accessMs));
  return out;
}

std::string EncodePosixAttributes(uint32_t type, uint32_t user, uint32_t group, uint32_t mode,
                                  std::string_view extra) {
  std::string out;
  // The length covers the fixed record and extra; device numbers add 8.
  AppendLE32(out, kPosixAttributesSize + static_cast<uint32_t>(extra.size()));
  AppendLE32(out, type);
  AppendLE32(out, user);
  AppendLE32(out, group);
  AppendLE32(out, mode);
  out.append(extra);
  return out;
}

std::string EncodeDeviceNumbers(uint32_t major, uint32_t minor) {
  std::string out;
  AppendLE32(out, major);
  AppendLE32(out, minor);
  return out;
}

std::string EncodeXattr(std::string_view name, std::string_view value) {
  std::string out;
  // Names must fit in 65535 bytes, since the count has just 16 bits.
  AppendLE16(out, static_cast<uint16_t>(name.size()));
  AppendLE64(out, value.size());
  out.append(name);
  out.append(value);
  return out;
}

std::string EncodeFinalRequests(uint32_t flags) { return EncodeDosAttributes(flags); }

std::string EncodeWinntStreamHeader(uint32_t id, uint64_t size, std::string_view nameBytes) {
  std::string out;
  AppendLE32(out, id);
  AppendLE32(out, 0);  // stream attributes, not read
  // Only announced here: the caller appends the data itself after these 20 bytes and the name.
  AppendLE64(out, size);
  AppendLE32(out, static_cast<uint32_t>(nameBytes.size()));
  out.append(nameBytes);
  return out;
}

}  // namespace RestoreHelpers
