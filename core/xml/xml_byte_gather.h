// XmlByteGather: byte shuffles for the conversions of texts 16 bytes at a time. For each
// set of 8 flags (one per 16-bit unit of a block) a shuffle keeps chosen bytes of the
// block, in order, at its front and zeroes the rest; the count says how many it keeps.
#pragma once

#include <cstdint>

namespace Common {

struct XmlByteGather {
  alignas(16) uint8_t shuffle[256][16];
  uint8_t count[256];
};

// keeps(flags, byte) tells whether byte (0 to 15) of a block stays under flags.
template <typename Keeps>
constexpr XmlByteGather MakeXmlByteGather(Keeps keeps) {
  XmlByteGather gather{};
  for (unsigned flags = 0; flags < 256; ++flags) {
    int to = 0;
    for (int byte = 0; byte < 16; ++byte) {
      if (keeps(flags, byte)) gather.shuffle[flags][to++] = static_cast<uint8_t>(byte);
    }
    gather.count[flags] = static_cast<uint8_t>(to);
    for (; to < 16; ++to) gather.shuffle[flags][to] = 0x80;
  }
  return gather;
}

// True where the processor has the byte shuffle (SSSE3) the gathers are made for.
inline const bool kXmlByteShuffles = __builtin_cpu_supports("ssse3");

}  // namespace Common
