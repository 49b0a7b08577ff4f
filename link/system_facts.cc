// The system facts, gathered once when the library is loaded.
#include "link/system_facts.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "link/random_identifier.h"
#include "link/system_facts_collect.h"

namespace Brisko {
namespace Internal {

ParamMap CollectSystemFacts() {
  ParamMap facts;
  struct utsname names;
  if (uname(&names) == 0 && names.release[0] != '\0') facts[kParamKernelRelease] = names.release;
  const char* lang = std::getenv("LANG");
  if (lang != nullptr && lang[0] != '\0') facts[kParamLang] = lang;
  facts[kParamLoadIdentifier] = NewRandomIdentifier();
  return facts;
}

}  // namespace Internal

const ParamMap& SystemFacts() {
  // A function-local value, so a caller in another file's start-up still finds it filled.
  static const ParamMap facts = Internal::CollectSystemFacts();
  return facts;
}

namespace {
// Fills the facts at load, before any operation can be called.
[[maybe_unused]] const ParamMap& g_filledAtLoad = SystemFacts();
}  // namespace

}  // namespace Brisko
