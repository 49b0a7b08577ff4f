// Registry benchmark fixtures: a file-system root of its own holding key documents of
// a given number of values, and reading every value of such a key by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/include/common/registry/registry.h"
#include "tests/support/registry_root.h"

namespace BenchRegistry {

// The names of values 0 to count - 1 of every benchmark key, made once per run.
const std::vector<std::u16string>& ValueNames(int count);

// The directory the benchmark roots are made in: BRISKO_BENCH_DIR, or /tmp. A tmpfs
// there shows how much of a write-back the flushes to disk take.
std::string BenchDirectory();

// Moves the registry's file-system root to a temporary directory for the life of the
// object and makes keys of HKEY_LOCAL_MACHINE\Software\Quenlor on demand.
class Root {
 public:
  Root() = default;
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  // The key "Values<count>" holding count Tdword values i = ValueNames(count)[i], written
  // through the registry once per run; its path below HKEY_LOCAL_MACHINE.
  std::u16string KeyWithValues(int count);
  // The document file of that key.
  std::string DocumentPath(int count) const;
  // Opens HKEY_LOCAL_MACHINE\path; aborts on failure.
  std::unique_ptr<Common::RegKey> Open(const std::u16string& path) const;

 private:
  Testing::MovedRegistryRoot root_{"registry_bench", BenchDirectory()};
};

// Opens the key and reads values 0 to count - 1 by name; aborts when one is missing or
// wrong. Returns the sum of the values.
uint64_t ReadEveryValue(const Root& root, const std::u16string& path, int count);

}  // namespace BenchRegistry
