// Report delivery. The query queue and its worker are not built yet; the consent gate
// lets no report through until they are, so nothing reaches this point meanwhile.
#include "link/report_delivery.h"

namespace Brisko {

Common::Error EnqueueSerPostQuery(const std::string&) { return Common::Success(); }

}  // namespace Brisko
