// Registry names compare without regard to case: both sides upper-cased by the default
// locale's case mapping must be equal unit for unit.
#pragma once

#include <string_view>

namespace Common::Registry {

bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b);

}  // namespace Common::Registry
