// The built-in English catalogue, generated at build time from catalogues/en.txt.
#pragma once

#include <cstdint>

namespace Brisko::Internal {

alignas(8) extern const unsigned char kBuiltinCatalogue[];
extern const uint32_t kBuiltinCatalogueSize;

}  // namespace Brisko::Internal
