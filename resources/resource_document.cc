// The resource document, opened once in the language current at first use.
#include <mutex>

#include "resources/message_catalogue.h"
#include "resources/resource_module.h"

namespace Brisko {
namespace {
std::once_flag g_documentOnce;
Dorvik::XmlDocument* g_document = nullptr;
}  // namespace

const char16_t* GetResourceString(const char* name) {
  std::call_once(g_documentOnce,
                 [] { g_document = Dorvik::OpenXml(GetResourceModule(), "resource.xml"); });
  return g_document != nullptr ? Dorvik::GetXmlString(g_document, name) : nullptr;
}

namespace Internal {
void CloseResourceDocument() {
  // Consumes the once-only step if it never ran, so nothing reopens after unload.
  std::call_once(g_documentOnce, [] {});
  if (g_document != nullptr) Dorvik::CloseXml(g_document);
  g_document = nullptr;
}
}  // namespace Internal

}  // namespace Brisko
