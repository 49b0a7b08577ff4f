// Random bytes from /dev/urandom with a rand() fallback, and the identifier text.
#include "link/random_identifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace Brisko {
namespace {

// The device is opened on first use and kept open until unload; a failed open is not
// tried again.
class RandomDevice {
 public:
  constexpr RandomDevice() = default;
  ~RandomDevice() {
    if (fd_ >= 0) close(fd_);
  }

  // Reads as many of the bytes as the device gives; returns how many arrived.
  size_t Read(std::span<uint8_t> bytes) {
    std::call_once(openOnce_, [this] {
      do {
        fd_ = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
      } while (fd_ < 0 && errno == EINTR);
    });
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
      ssize_t n = read(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;  // the device ran dry or failed: rand() supplies the rest
      }
    }
    return done;
  }

 private:
  std::once_flag openOnce_;
  int fd_ = -1;
};

constinit RandomDevice g_device;
constinit std::once_flag g_seedOnce;

}  // namespace

void FillRandomBytes(std::span<uint8_t> bytes) {
  const int saved = errno;
  size_t done = g_device.Read(bytes);
  if (done < bytes.size()) {
    std::call_once(g_seedOnce, [] { std::srand(static_cast<unsigned>(std::time(nullptr))); });
    for (; done < bytes.size(); ++done) bytes[done] = static_cast<uint8_t>(std::rand() & 0xFF);
  }
  errno = saved;
}

std::string FormatRandomIdentifier(std::span<const uint8_t, 16> bytes) {
  uint8_t b[16];
  std::copy(bytes.begin(), bytes.end(), b);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  b[7] = static_cast<uint8_t>((b[7] & 0x0F) | 0x40);
  const unsigned first = unsigned{b[0]} | unsigned{b[1]} << 8 | unsigned{b[2]} << 16 | unsigned{b[3]} << 24;
  const unsigned second = unsigned{b[4]} | unsigned{b[5]} << 8;
  const unsigned third = unsigned{b[6]} | unsigned{b[7]} << 8;
  char text[37];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", first, second,
                third, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string NewRandomIdentifier() {
  uint8_t bytes[16];
  FillRandomBytes(bytes);
  return FormatRandomIdentifier(bytes);
}

}  // namespace Brisko
