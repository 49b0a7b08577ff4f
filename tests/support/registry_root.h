// Test support: the registry's file-system root moved into a fresh temporary directory
// for as long as the object lives, so that no test reads or writes the real registry.
#pragma once

#include <string>

#include "core/common/registry/linux/registry_roots.h"
#include "tests/support/temp_dir.h"

namespace Testing {

class MovedRegistryRoot {
 public:
  explicit MovedRegistryRoot(const std::string& prefix = "registry", const std::string& parent = "/tmp")
      : dir_(prefix, parent), previous_(Common::Registry::RegistryFileSystemRoot()) {
    Common::Registry::SetRegistryFileSystemRoot(dir_.path());
  }
  ~MovedRegistryRoot() { Common::Registry::SetRegistryFileSystemRoot(previous_); }
  MovedRegistryRoot(const MovedRegistryRoot&) = delete;
  MovedRegistryRoot& operator=(const MovedRegistryRoot&) = delete;

  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
  std::string previous_;
};

}  // namespace Testing
