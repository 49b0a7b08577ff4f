// Catalogue lookups, the language-change handler, and the unload of everything this
// layer opened.
#include "resources/message_catalogue.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "core/common/current_catalogue.h"
#include "resources/builtin_catalogue.h"
#include "resources/catalogue_format.h"
#include "resources/resource_module.h"

namespace Brisko {
namespace {

const std::byte* Builtin() { return reinterpret_cast<const std::byte*>(Internal::kBuiltinCatalogue); }

std::once_flag g_subscribeOnce;
std::atomic<bool> g_subscribed{false};     // set once the first notification arrived
std::atomic<bool> g_handlerActive{false};  // the subscription that unload cancels

// Catalogues accepted so far; error records may point into any of them, so none is
// freed before unload.
std::mutex g_loadedMutex;
std::vector<std::unique_ptr<unsigned char[]>> g_loaded;

// Unload, in reverse order of the arrangements: no further notifications, back to the
// built-in catalogue, the loaded ones freed, then the document and the module closed.
struct Unload {
  // A lookup from another file's start-up may already have installed a language.
  Unload() {
    if (Common::CurrentCatalogue() == nullptr) Common::PublishCurrentCatalogue(Builtin());
  }
  ~Unload() {
    std::call_once(g_subscribeOnce, [] {});  // a lookup from now on never subscribes
    if (g_handlerActive.exchange(false)) Dorvik::UnsubscribeLanguageEvents(&ReloadCatalogue);
    g_subscribed.store(true, std::memory_order_release);
    Common::PublishCurrentCatalogue(Builtin());
    {
      std::lock_guard lock(g_loadedMutex);
      g_loaded.clear();
    }
    Internal::CloseResourceDocument();
    Internal::CloseResourceModule();
  }
} g_unload;

void Subscribe() {
  g_handlerActive.store(true);
  Dorvik::SubscribeLanguageEvents(&ReloadCatalogue);
}

}  // namespace

const char16_t* LookupMessage(uint32_t id) {
  if (!g_subscribed.load(std::memory_order_acquire)) {
    int saved = errno;
    std::call_once(g_subscribeOnce, Subscribe);
    errno = saved;
  }
  const std::byte* current = Common::CurrentCatalogue();
  if (current == nullptr) current = Builtin();  // a lookup during another file's start-up
  return Internal::EntryText(reinterpret_cast<const unsigned char*>(current), id);
}

void ReloadCatalogue() {
  int saved = errno;
  uint32_t size = 0;
  unsigned char* block = Dorvik::LoadFile(GetResourceModule(), "brisko.msg", nullptr, &size);
  Internal::InstallCatalogue(std::unique_ptr<unsigned char[]>(block), size);
  g_subscribed.store(true, std::memory_order_release);
  errno = saved;
}

namespace Internal {

void InstallCatalogue(std::unique_ptr<unsigned char[]> block, uint32_t size) {
  if (block == nullptr || !IsAcceptableCatalogue({block.get(), size})) {
    Common::PublishCurrentCatalogue(Builtin());
    return;
  }
  const auto* accepted = reinterpret_cast<const std::byte*>(block.get());
  try {
    std::lock_guard lock(g_loadedMutex);
    g_loaded.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    // Not kept, so not usable: block is freed on the way out.
    accepted = Builtin();
  }
  Common::PublishCurrentCatalogue(accepted);
}

}  // namespace Internal
}  // namespace Brisko
