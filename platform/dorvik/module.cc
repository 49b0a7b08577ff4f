// Modules: the resource archive read from an ELF file's ".zip" section, its entries for
// the current language, and the resource documents inside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/dorvik/dorvik.h"
#include "platform/dorvik/elf_section.h"
#include "platform/dorvik/resource_xml.h"
#include "platform/dorvik/zip_archive.h"

namespace Dorvik {

// Takes the ".zip" section out of an ELF file, keeps it in memory and serves its entries by name.
// OpenModule turns path units into bytes, reads the section and opens the archive, and a failure
// in any of these steps gives null. LoadFile and OpenXml share LoadLocalised, which asks for the
// current language at each call, so a language change affects later loads but not documents
// already parsed. Modules and documents belong to the caller until CloseModule and CloseXml; a
// LoadFile buffer comes from new[] and needs delete[].
struct Module {
  std::unique_ptr<Internal::ZipArchive> archive;  // null for a module without resources
};

// Owns its texts and keeps no link to the module, so it stays usable after the module is closed.
struct XmlDocument {
  Internal::ResourceStrings strings;
};

namespace {

constexpr size_t kMaxPathUnits = 4096;

// Splits a code into six-bit groups behind a lead byte: 0xE9 becomes 0xC3 0xA9. A lone surrogate
// is not refused; it takes the three-byte form.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Units 0xF880..0xF8FF carry bytes that were not text; the rest is Unicode.
std::optional<std::string> PathBytes(const char16_t* path) {
  std::string bytes;
  for (size_t i = 0; path[i] != 0; ++i) {
    // The terminator is not counted: 4096 units pass and one more is refused.
    if (i == kMaxPathUnits) return std::nullopt;
    char32_t unit = path[i];
    if (unit >= 0xF880 && unit <= 0xF8FF) {
      // The low byte is the raw byte: 0xF8E9 gives 0xE9.
      bytes += static_cast<char>(unit & 0xFF);
    } else if (unit >= 0xD800 && unit <= 0xDBFF && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
      // The increment consumes the low half too. 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      AppendUtf8(bytes, 0x10000 + ((unit - 0xD800) << 10) + (path[++i] - 0xDC00));
    } else {
      AppendUtf8(bytes, unit);
    }
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// Repeats pread, since one call may deliver less than asked or be interrupted by a signal.
bool ReadFully(int fd, uint64_t offset, void* out, size_t length) {
  auto* p = static_cast<unsigned char*>(out);
  while (length > 0) {
    ssize_t n = pread(fd, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before length bytes were read; without this test the loop would
    // never finish.
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::vector<unsigned char>> ReadArchiveSection(const std::string& path) {
  // Non-blocking, so that a FIFO at the path cannot hold the open; only regular
  // files are read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<unsigned char>> result;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    Internal::ReadAt read = [fd](uint64_t offset, void* out, size_t length) {
      return ReadFully(fd, offset, out, length);
    };
    auto extent = Internal::FindElfSection(read, static_cast<uint64_t>(st.st_size), ".zip");
    // The size comes from the file, so it is bounded before memory is allocated for it.
    if (extent && extent->size > 0 && extent->size <= Internal::kMaxArchive) {
      std::vector<unsigned char> bytes(extent->size);
      if (ReadFully(fd, extent->offset, bytes.data(), bytes.size())) result = std::move(bytes);
    }
  }
  close(fd);
  return result;
}

// The entry for the current language, else the English one at the top level.
std::optional<std::vector<unsigned char>> LoadLocalised(Module* module, const char* name) {
  if (module == nullptr || module->archive == nullptr || name == nullptr) return std::nullopt;
  std::string language = CurrentLanguage();
  if (language != "en") {
    // A localised entry that is damaged or too large also falls through to the top-level one,
    // since Read gives none for these as well.
    if (auto bytes = module->archive->Read(language + "/" + name)) return bytes;
  }
  return module->archive->Read(name);
}

}  // namespace

Module* OpenModule(const char16_t* path) {
  if (path == nullptr) return new (std::nothrow) Module;
  std::optional<std::string> bytes = PathBytes(path);
  if (!bytes) return nullptr;
  auto section = ReadArchiveSection(*bytes);
  if (!section) return nullptr;
  auto archive = Internal::ZipArchive::Open(std::move(*section));
  if (archive == nullptr) return nullptr;
  return new (std::nothrow) Module{std::move(archive)};
}

void CloseModule(Module* module) { delete module; }

// The size is zeroed first, so it is 0 after any failure. An empty entry still gives a non-null
// buffer, so only null means failure.
unsigned char* LoadFile(Module* module, const char* name, const void*, uint32_t* size) {
  if (size != nullptr) *size = 0;
  auto bytes = LoadLocalised(module, name);
  if (!bytes) return nullptr;
  auto* buffer = new (std::nothrow) unsigned char[bytes->size()];
  if (buffer == nullptr) return nullptr;
  std::copy(bytes->begin(), bytes->end(), buffer);
  if (size != nullptr) *size = static_cast<uint32_t>(bytes->size());
  return buffer;
}

// The fallback picks whole documents: a localised one that does not parse gives null, not the
// English one.
XmlDocument* OpenXml(Module* module, const char* name) {
  auto bytes = LoadLocalised(module, name);
  if (!bytes) return nullptr;
  auto strings = Internal::ParseResourceXml(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!strings) return nullptr;
  return new (std::nothrow) XmlDocument{std::move(*strings)};
}

// The pointer leads into the document's map and is valid until CloseXml.
const char16_t* GetXmlString(XmlDocument* document, const char* name) {
  if (document == nullptr || name == nullptr) return nullptr;
  auto it = document->strings.find(std::string_view(name));
  return it == document->strings.end() ? nullptr : it->second.c_str();
}

void CloseXml(XmlDocument* document) { delete document; }

}  // namespace Dorvik
