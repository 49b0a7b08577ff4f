// The resource module handle of the library's own file.
#include "resources/resource_module.h"

#include <atomic>

#include "resources/library_path.h"

namespace Brisko {
namespace {
std::atomic<Dorvik::Module*> g_module{nullptr};
}

Dorvik::Module* GetResourceModule() {
  if (Dorvik::Module* cached = g_module.load(std::memory_order_acquire)) return cached;
  // The resource library may want to be asked without a path first; whatever it hands
  // back is of no use here and is given back at once.
  if (Dorvik::Module* unused = Dorvik::OpenModule(nullptr)) Dorvik::CloseModule(unused);
  if (Dorvik::Module* cached = g_module.load(std::memory_order_acquire)) return cached;

  std::u16string path = Internal::ToModulePath16(Internal::LibraryPath());
  Dorvik::Module* opened = Dorvik::OpenModule(path.c_str());
  if (opened == nullptr) return nullptr;
  Dorvik::Module* expected = nullptr;
  if (!g_module.compare_exchange_strong(expected, opened, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    Dorvik::CloseModule(opened);
    return expected;
  }
  return opened;
}

namespace Internal {
void CloseResourceModule() {
  if (Dorvik::Module* module = g_module.exchange(nullptr, std::memory_order_acq_rel))
    Dorvik::CloseModule(module);
}
}  // namespace Internal

}  // namespace Brisko
