// Test support: a fresh directory under /tmp that removes itself with everything in it.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace Testing {

// <parent>/<prefix>.XXXXXX (parent /tmp unless given), made by the constructor (which
// throws std::system_error when it cannot) and removed with its whole tree by the
// destructor. Symlinks inside are removed as links, never followed, so nothing outside
// the directory is touched.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix, const std::string& parent = "/tmp") {
    std::string pattern = parent + "/" + prefix + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code walk;
    // Children of some tests leave entries without permissions behind; as long as the
    // directory is still a real one, the owner gets rwx back on all of it first.
    if (fs::symlink_status(path_, walk).type() == fs::file_type::directory) {
      AddOwnerRights(path_);
      for (fs::recursive_directory_iterator it(path_, walk), end; !walk && it != end; it.increment(walk))
        AddOwnerRights(it->path());
    }
    std::error_code error;
    fs::remove_all(path_, error);
    if (error) std::fprintf(stderr, "cannot remove %s: %s\n", path_.c_str(), error.message().c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  // chmod acts on a symlink's target, so links are left as they are.
  static void AddOwnerRights(const std::filesystem::path& entry) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (fs::is_symlink(fs::symlink_status(entry, ignored))) return;
    fs::permissions(entry, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ignored);
  }

  std::string path_;
};

}  // namespace Testing
