// The five exported operations.
#include <brisko/brisko.h>

#include "link/consent_gate.h"
#include "link/query_builder.h"
#include "link/raw_info.h"
#include "link/report_delivery.h"

namespace Brisko {

// Forwards each exported operation to the query builder, the record filler or the delivery queue.
// The report operations ask for consent first; without it they return success before a token is
// built or anything is queued.
void GetLinkByError(const Common::Error& error, std::string& link, const ProductProperty& product,
                    bool logMarker) {
  // Assigned once made, so a failure leaves the caller's string as it was.
  link = BuildErrorLink(error, product, logMarker);
}

void GetLinkByRawInfo(RawInfo& info, std::string& link, const ProductProperty& product) {
  // The merge changes the caller's info even though only the link looks like output.
  link = BuildRawInfoLink(info, product);
}

void GetRawInfoByError(const Common::Error& error, RawInfo& info, const ProductProperty& product) {
  FillRawInfo(error, info, product);
}

Common::Error SendSerPostQueryToKb(const Common::Error& error, const ProductProperty& product,
                                   bool logMarker) {
  if (!IsCepEnabled()) return Common::Success();
  // The two true arguments select the full error form whatever its length, and the Automatic
  // marker.
  return EnqueueSerPostQuery(BuildErrorQuery(error, product, logMarker, true, true));
}

Common::Error SendSerPostQueryToKbFromRawInfo(const RawInfo& info, const ProductProperty& product) {
  if (!IsCepEnabled()) return Common::Success();
  return EnqueueSerPostQuery(BuildRawInfoReportQuery(info, product));
}

}  // namespace Brisko
