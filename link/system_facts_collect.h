// How the system facts are gathered; the load-time fill uses it once, tests call it again
// under a changed environment.
#pragma once

#include "link/system_facts.h"

namespace Brisko::Internal {

// Reads uname's release and LANG as they are now and makes a new random identifier.
// Empty values are left out.
ParamMap CollectSystemFacts();

}  // namespace Brisko::Internal
