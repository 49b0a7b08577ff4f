// Finds a named section of an ELF64 little-endian file through its section headers,
// with every read bounded by the file size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace Dorvik::Internal {

struct FileExtent {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Reads exactly length bytes at offset into out; false if it cannot.
using ReadAt = std::function<bool(uint64_t offset, void* out, size_t length)>;

// The file extent of the section called name (a section that occupies file space);
// none when the file is not such an ELF file, is damaged, or has no such section.
std::optional<FileExtent> FindElfSection(const ReadAt& read, uint64_t fileSize,
                                         std::string_view name);

}  // namespace Dorvik::Internal
