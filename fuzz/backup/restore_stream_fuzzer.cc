// Restores one entry into a temporary directory from each input, read as the frames of a
// restore stream (type byte, 64-bit little-endian length, payload). Whatever the input,
// the restore must end with an error or success, make nothing but the target name and
// leave the file a link may point at untouched.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file/chunk_framing.h"
#include "core/file/unix/posix_dir.h"

namespace {

namespace fs = std::filesystem;

struct Place {
  Place() {
    char pattern[] = "/tmp/restore_fuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    root = pattern;
    target = root + "/target";
    victim = root + "/victim";
    fs::create_directory(target);
    FILE* f = std::fopen(victim.c_str(), "w");
    std::fputs("precious", f);
    std::fclose(f);
    fs::create_symlink(victim, target + "/link");
  }
  ~Place() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::string root;
  std::string target;
  std::string victim;
};

std::string Fingerprint(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  return std::to_string(st.st_mode) + "/" + std::to_string(st.st_uid) + "/" + std::to_string(st.st_size) + "/" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Place place;
  static const std::string victimBefore = Fingerprint(place.victim);
  const int fd = memfd_create("restore_stream", MFD_CLOEXEC);
  if (fd < 0) abort();
  std::string header(RestoreHelpers::kStreamMagic);
  header += '\0';
  header += std::string("\x01\0\0\0\0\0\0\0t", 9);
  if (write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size()) ||
      (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) || lseek(fd, 0, SEEK_SET) != 0)
    abort();
  RestoreHelpers::FramedChunkReader reader(fd);
  std::string name;
  if (!reader.ReadHeader(name)) abort();
  posix_dir dir(place.target);
  dir_ioctl::restore_file request;
  request.arguments.source = &reader;
  request.name = u"t";
  dir.IOCTL(request.header);
  close(fd);

  if (Fingerprint(place.victim) != victimBefore) abort();
  for (const auto& entry : fs::directory_iterator(place.target)) {
    const std::string entryName = entry.path().filename();
    if (entryName != "t" && entryName != "link") abort();
  }
  if (fs::read_symlink(place.target + "/link") != place.victim) abort();
  std::error_code ignored;
  fs::remove(place.target + "/t", ignored);
  return 0;
}
