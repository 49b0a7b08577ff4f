// Finding and normalising the path of this library's own file.
#include "resources/library_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <vector>

#include "core/common/path_text.h"

namespace Brisko::Internal {
namespace {

// Works out which file holds this code and keeps the answer in one string. FindLibraryPath asks
// the dynamic loader for the file containing its own address, takes the program file when that
// name has no slash, and anchors a relative name to the working directory. RecordedPath does this
// once, on first use; the initialiser that runs at load triggers it, so a later chdir does not
// alter the result.
std::string WorkingDirectory() {
  std::vector<char> buffer(PATH_MAX);
  return getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data()) : std::string();
}

std::string ProgramFile() {
  std::vector<char> buffer(PATH_MAX);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminator and cuts a long target silently, so a completely filled buffer
  // counts as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string FindLibraryPath() {
  Dl_info info{};
  std::string loaderName;
  if (dladdr(reinterpret_cast<const void*>(&FindLibraryPath), &info) != 0 && info.dli_fname != nullptr)
    loaderName = info.dli_fname;
  if (loaderName.find('/') == std::string::npos) return ProgramFile();
  if (loaderName[0] == '/') return AbsoluteNormalisedPath(loaderName, "/");
  return AbsoluteNormalisedPath(loaderName, WorkingDirectory());
}

// Taken while the library is loaded, before the process may change its directory.
[[maybe_unused]] const bool kRecordedAtLoad = !LibraryPath().empty();

}  // namespace

namespace {
std::string& RecordedPath() {
  static std::string path = FindLibraryPath();
  return path;
}
}  // namespace

const std::string& LibraryPath() { return RecordedPath(); }

void SetLibraryPathForTesting(std::string path) { RecordedPath() = std::move(path); }

std::string AbsoluteNormalisedPath(std::string_view path, std::string_view cwd) {
  const bool relative = path.empty() || path[0] != '/';
  if (relative && cwd.empty()) return {};
  std::string out = "/";
  // cwd goes in first so that ".." in path can climb out of it: "../x" against "/opt/q" gives
  // "/opt/x".
  if (relative) Common::JoinPath(out, cwd);
  Common::JoinPath(out, path);
  return out;
}

std::u16string ToModulePath16(std::string_view path) {
  std::u16string out;
  out.reserve(path.size());
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    // For example, 0xE9 becomes 0xF8E9, so the original byte stays readable in the low half.
    out += static_cast<char16_t>(byte < 0x80 ? byte : 0xF800 | byte);
  }
  return out;
}

}  // namespace Brisko::Internal
