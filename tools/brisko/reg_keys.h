// Registry keys on the brisko command line: "ROOT\path" with the root names
// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKLM and HKCU, the --root option that moves
// the registry's file-system root, and opening or creating such a key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <brisko/error.h>

#include "core/include/common/registry/registry.h"
#include "tools/brisko/arguments.h"

namespace BriskoTool {

struct KeyPath {
  std::string text;      // as given, for messages
  uint32_t rootCode;     // Common::RegRoot
  std::u16string below;  // the path below the root key, empty for the root itself
};

// Splits text at its first backslash; the root name is matched without regard to case.
// Throws UsageError for any other root.
KeyPath ParseKeyPath(const std::string& text);

// "--root DIR", taken by the registry commands.
inline constexpr std::string_view kRootOption = "--root";
inline const std::string kRootOptionHelp =
    "  --root DIR         an existing directory the registry's paths start from\n"
    "                     instead of \"/\" (HKEY_LOCAL_MACHINE then lies in\n"
    "                     DIR/etc/Quenlor)\n";

// Moves the registry's file-system root to --root's directory, when given.
void UseRegistryRoot(const Arguments& args);

// Opens the key, or (create) opens or creates it with every key on its path.
Common::Error OpenKey(const KeyPath& path, bool create, std::unique_ptr<Common::RegKey>& key);

}  // namespace BriskoTool
