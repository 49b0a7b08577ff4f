// Inner workings of the resources layer shared between its files and its tests; none
// of it is exported from the shared library.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dorvik/dorvik.h"

namespace Brisko {

// The resource module of the library's own file, opened on first use and published by
// compare-and-swap; null if it cannot be opened (the next call tries again).
Dorvik::Module* GetResourceModule();

// The language-change handler: loads the current language's catalogue and makes it
// current, or the built-in one when the delivered block is not acceptable.
void ReloadCatalogue();

namespace Internal {

// Makes block current if it is acceptable (keeping it until unload), otherwise the
// built-in catalogue.
void InstallCatalogue(std::unique_ptr<unsigned char[]> block, uint32_t size);

// Unload steps, called in this order by the unload of the catalogues.
void CloseResourceDocument();
void CloseResourceModule();

}  // namespace Internal
}  // namespace Brisko
