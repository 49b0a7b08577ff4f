// The element and attribute names a registry document is made of, shared by the code
// that walks documents and the code that merges and writes them.
#pragma once

namespace Common::Registry {

inline constexpr char kRegistryTag[] = "registry";
inline constexpr char kKeyTag[] = "key";
inline constexpr char kValueTag[] = "value";
inline constexpr char kNameAttribute[] = "name";
inline constexpr char kTypeAttribute[] = "type";

}  // namespace Common::Registry
