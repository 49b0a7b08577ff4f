// Test support: writes the consent setting (or anything else under the settings key of
// HKEY_LOCAL_MACHINE) through the registry, on whatever registry root is in force.
#pragma once

#include <memory>
#include <string>

#include "core/include/common/registry/helpers.h"

namespace Testing {

inline constexpr const char16_t* kSettingsPath = u"Software\\Quenlor\\MirrovanHome\\Settings";

// Stores content as the value name of the settings key; with keyOnly, creates the key
// alone. Empty on success, else what failed.
inline std::string StoreSetting(const char16_t* name, const Common::RegistryValue& content, bool keyOnly = false) {
  std::unique_ptr<Common::RegKey> root;
  if (Common::OpenRootKey(root, Common::RegRoot::kLocalMachine, true).Failed()) return "cannot open the root";
  std::unique_ptr<Common::RegKey> settings;
  if (root->CreateSubkey(kSettingsPath, settings).Failed()) return "cannot create the key";
  if (keyOnly) return "";
  std::unique_ptr<Common::RegValue> value;
  if (settings->CreateValue(name, value).Failed()) return "cannot create the value";
  if (value->SetValue(content).Failed()) return "cannot set the value";
  return "";
}

}  // namespace Testing
