// The query parameters that come from the product description.
#pragma once

#include <cstdint>
#include <string>

#include <brisko/brisko.h>

#include "link/param_keys.h"

namespace Brisko {

inline constexpr char kLogMarkerValue[] = "Log";
inline constexpr char kAutomaticValue[] = "Automatic";

// versionMajor "." versionMinor, in decimal.
std::string VersionText(const ProductProperty& product);

}  // namespace Brisko
