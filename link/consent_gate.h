// Whether the user agreed to take part in the customer experience programme; reports
// are built and sent only then.
#pragma once

namespace Brisko {

bool IsCepEnabled();

}  // namespace Brisko
