// Registry names compare without regard to case: both sides upper-cased by the default
// locale's case mapping must be equal unit for unit. Key paths are names joined by
// backslashes.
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

// Takes the first component of a key path off rest and returns it: every backslash ends
// a component, so a trailing one leaves rest empty and adds no empty component.
inline std::u16string_view TakePathComponent(std::u16string_view& rest) {
  const size_t slash = rest.find(u'\\');
  const std::u16string_view component = rest.substr(0, slash);
  rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
  return component;
}

}  // namespace Common::Registry
