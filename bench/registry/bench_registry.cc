// Registry benchmark fixtures: the moved root and the benchmark keys.
#include "bench/registry/bench_registry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "core/common/utf.h"

namespace BenchRegistry {

std::string BenchDirectory() {
  const char* dir = std::getenv("BRISKO_BENCH_DIR");
  return dir != nullptr ? dir : "/tmp";
}

const std::vector<std::u16string>& ValueNames(int count) {
  // Entries of a std::map stay where they are when others are added, so a reference returned for
  // one count remains valid after names for another are made.
  static std::map<int, std::vector<std::u16string>> made;
  std::vector<std::u16string>& names = made[count];
  if (names.empty()) {
    char name[32];
    for (int i = 0; i < count; ++i) {
      // Seven digits with leading zeros give names of equal length that sort in numeric order: 42
      // becomes Value_0000042.
      snprintf(name, sizeof name, "Value_%07d", i);
      names.push_back(Common::FromUtf8(name));
    }
  }
  return names;
}

std::unique_ptr<Common::RegKey> Root::Open(const std::u16string& path) const {
  std::unique_ptr<Common::RegKey> machine;
  std::unique_ptr<Common::RegKey> key;
  if (Common::OpenRootKey(machine, Common::RegRoot::kLocalMachine, true).Failed() ||
      machine->OpenSubkey(path.c_str(), key).Failed())
    std::abort();
  return key;
}

std::u16string Root::KeyWithValues(int count) {
  static std::set<int> made;
  const std::u16string path = u"Software\\Quenlor\\Values" + Common::FromUtf8(std::to_string(count));
  // The insertion succeeds only on the first call for a count, so repeated benchmark runs get the
  // path without writing the values again.
  if (made.insert(count).second) {
    std::unique_ptr<Common::RegKey> machine;
    // Both handles end with this block. Releasing the changed key writes its document, so the file
    // is there for a reader that bypasses the registry.
    std::unique_ptr<Common::RegKey> key;
    if (Common::OpenRootKey(machine, Common::RegRoot::kLocalMachine, true).Failed() ||
        machine->CreateSubkey(path.c_str(), key).Failed())
      std::abort();
    const std::vector<std::u16string>& names = ValueNames(count);
    for (int i = 0; i < count; ++i) {
      std::unique_ptr<Common::RegValue> value;
      if (key->CreateValue(names[size_t(i)].c_str(), value).Failed() ||
          value->SetValue(Common::RegistryValue(Common::Tdword(i))).Failed())
        std::abort();
    }
  }
  return path;
}

// Builds the path only; KeyWithValues must have run for the same count before the file can be
// read.
std::string Root::DocumentPath(int count) const {
  return root_ / ("etc/Quenlor/Values" + std::to_string(count) + ".config");
}

uint64_t ReadEveryValue(const Root& root, const std::u16string& path, int count) {
  const std::vector<std::u16string>& names = ValueNames(count);
  std::unique_ptr<Common::RegKey> key = root.Open(path);
  uint64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<Common::RegValue> value;
    Common::RegistryValue content;
    if (key->OpenValue(names[size_t(i)].c_str(), value).Failed() || value->GetValue(content, true).Failed())
      std::abort();
    // The pointer form of boost::get yields null for content of another type instead of throwing,
    // so a wrong type and a wrong number end in the same abort.
    const Common::Tdword* number = boost::get<Common::Tdword>(&content);
    if (number == nullptr || *number != Common::Tdword(i)) std::abort();
    sum += *number;
  }
  // For 1,000 values this is 0 + 1 + ... + 999 = 499,500, which lets a caller compare it with
  // another reader's sum.
  return sum;
}

}  // namespace BenchRegistry
