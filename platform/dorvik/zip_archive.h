// A ZIP archive held in memory, read with every entry bounded in size and checked
// against its CRC.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct zip;

namespace Dorvik::Internal {

inline constexpr uint64_t kMaxArchive = 64 << 20;
inline constexpr uint64_t kMaxEntry = 16 << 20;

class ZipArchive {
 public:
  // None when bytes are not a consistent archive.
  static std::unique_ptr<ZipArchive> Open(std::vector<unsigned char> bytes);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // The whole entry; none when it is absent, larger than kMaxEntry or damaged.
  std::optional<std::vector<unsigned char>> Read(const std::string& name);

 private:
  ZipArchive() = default;
  std::vector<unsigned char> bytes_;  // the archive reads from here
  zip* archive_ = nullptr;
  std::mutex mutex_;  // an archive serves one reader at a time
};

}  // namespace Dorvik::Internal
