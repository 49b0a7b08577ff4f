// The consent gate: a non-zero DWORD at the consent setting's place in the registry.
#include "link/consent_gate.h"

#include <memory>

#include "core/include/common/registry/helpers.h"
#include "resources/message_catalogue.h"

namespace Brisko {

bool IsCepEnabled() {
  return IsCepEnabled(GetResourceString("registry_settings"), GetResourceString("vud_registry_value"));
}

bool IsCepEnabled(const char16_t* keyPath, const char16_t* valueName) {
  if (keyPath == nullptr || valueName == nullptr) return false;
  std::unique_ptr<Common::RegKey> root;
  if (Common::OpenRootKey(root, Common::RegRoot::kLocalMachine, true).Failed()) return false;
  std::unique_ptr<Common::RegKey> settings;
  if (root->OpenSubkey(keyPath, settings).Failed()) return false;
  Common::Tdword consent = 0;
  // A failed read leaves consent at 0, which is the answer then.
  Common::RegistryReadValue(*settings, valueName, consent);
  return consent != 0;
}

}  // namespace Brisko
