// ZIP archives over libzip, opened from memory.
#include "platform/dorvik/zip_archive.h"

#include <zip.h>

namespace Dorvik::Internal {

// Opens a ZIP archive over bytes it keeps itself and reads whole entries from it. The bytes move
// into the object before libzip sees them, because the source points into them without copying. A
// successful open hands the source to the archive; after a failed one it must be freed here.
std::unique_ptr<ZipArchive> ZipArchive::Open(std::vector<unsigned char> bytes) {
  if (bytes.empty() || bytes.size() > kMaxArchive) return nullptr;
  std::unique_ptr<ZipArchive> result(new ZipArchive);
  result->bytes_ = std::move(bytes);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(result->bytes_.data(), result->bytes_.size(), 0, &error);
  if (source != nullptr) {
    result->archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (result->archive_ == nullptr) zip_source_free(source);
  }
  zip_error_fini(&error);
  if (result->archive_ == nullptr) return nullptr;
  return result;
}

// Runs before bytes_ is destroyed, so the archive never outlives its data. The handle is null when
// Open gave up halfway.
ZipArchive::~ZipArchive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::optional<std::vector<unsigned char>> ZipArchive::Read(const std::string& name) {
  // Held to the end, since the entry handle also works on the shared archive.
  std::lock_guard lock(mutex_);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(archive_, name.c_str(), 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 ||
      st.size > kMaxEntry)
    return std::nullopt;
  zip_file_t* file = zip_fopen(archive_, name.c_str(), 0);
  if (file == nullptr) return std::nullopt;
  std::vector<unsigned char> bytes(st.size);
  zip_int64_t got = bytes.empty() ? 0 : zip_fread(file, bytes.data(), bytes.size());
  // One more read must find the end, which also makes libzip check the CRC.
  unsigned char extra;
  bool complete = got == static_cast<zip_int64_t>(bytes.size()) && zip_fread(file, &extra, 1) == 0;
  zip_fclose(file);
  if (!complete) return std::nullopt;
  return bytes;
}

}  // namespace Dorvik::Internal
