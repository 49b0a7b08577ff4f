// Registry names compare without regard to case: both sides upper-cased by the default
// locale's case mapping must be equal unit for unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Common::Registry {

bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b);

// A form of the name for hashing and indexing: two names have the same key exactly
// when RegistryNamesEqual calls them equal.
std::u16string RegistryNameKey(std::u16string_view name);

// A hash of RegistryNameKey(name), made without building the key for ASCII names:
// names that RegistryNamesEqual calls equal hash alike.
uint64_t RegistryNameHash(std::u16string_view name);

}  // namespace Common::Registry
