// The consent gate. The settings registry that holds the consent value is not built
// yet, so until it is there is no consent and no report leaves the library.
#include "link/consent_gate.h"

namespace Brisko {

bool IsCepEnabled() { return false; }

}  // namespace Brisko
