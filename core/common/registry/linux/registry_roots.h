// Where the registry lives on disk: the root map placing the predefined keys under the
// base directory and the user's hidden directory, the file-system root they start from
// (movable for tests and the tool), and the tree built for one opening of a root key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <brisko/error.h>

#include "core/common/registry/linux/registry_item.h"
#include "core/common/registry/linux/registry_node.h"
#include "core/include/common/registry/registry.h"
#include "core/include/file/dir.h"

namespace Common::Registry {

// Paths are built only from these constants, never from a translated text.
inline constexpr std::u16string_view kBrandWord = u"Quenlor";
inline constexpr std::u16string_view kBaseDirectory = u"/etc/Quenlor";
inline constexpr std::u16string_view kFileSuffix = u".config";
inline constexpr std::u16string_view kCurrentUserPrefix = u".hkcu_";

// Codes of the predefined root keys.
namespace RootCode = ::Common::RegRoot;

// The 8-bit directory the mapped absolute paths start from; "/" unless moved. Moving it
// lets tests and the tool keep off the real base directory; trees already built keep
// the root they were built on.
std::string RegistryFileSystemRoot();
void SetRegistryFileSystemRoot(std::string root);

// The real user's home directory: the password database's entry, else HOME, else empty.
std::u16string CurrentUserHome();

// The per-user directory for home: home + "/." + brand word, or the base directory when
// home is empty.
std::u16string UserRegistryDirectory(std::u16string_view home);

// Inserts initializer under the backslash path below entry (which holds a list),
// creating list levels on the way; levels are matched by exact name.
void AddMapping(RegistryMapEntry& entry, std::u16string_view path, RegistryDirInitializer initializer);

// The root map for a user whose home is home.
std::unique_ptr<RegistryMapEntry> BuildRootMap(std::u16string_view home);

// The predefined key name of a root code; kBadDirInitializer for any other code.
Error RootKeyName(uint32_t rootCode, std::u16string& name);

// The hidden node "root" of a tree over map whose mapped directories open below root
// (the factory keeps a clone). kBadDirInitializer when root is null.
Error CreateRegistryTree(rio_dir* root, std::unique_ptr<RegistryMapEntry> map, std::shared_ptr<Node>& rootNode);

// A fresh tree for one opening of a root key: the current home, its root map and the
// file-system root. The caller opens the predefined key of rootCode (RootKeyName) on
// rootNode; the tree lives as long as a node of it is held.
Error CreateRegistry(uint32_t rootCode, std::shared_ptr<Node>& rootNode, std::u16string& rootName);

}  // namespace Common::Registry
