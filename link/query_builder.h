// The query texts of the four link and report operations, encoded as tokens, and as
// links for the two link operations.
#pragma once

#include <string>

#include <brisko/brisko.h>

namespace Brisko {

// The token for an error: system facts, the error (full form, or compact beyond 1024
// characters unless fullErrorText), the product parameters and the optional markers.
std::string BuildErrorQuery(const Common::Error& error, const ProductProperty& product, bool logMarker,
                            bool fullErrorText, bool automatic);

// The link for an error: the link base and the token of the query BuildErrorQuery
// writes with fullErrorText and automatic false.
std::string BuildErrorLink(const Common::Error& error, const ProductProperty& product, bool logMarker);

// The link for info, after merging the common parameters into it.
std::string BuildRawInfoLink(RawInfo& info, const ProductProperty& product);

// The token of a report for info; info itself is left as it was.
std::string BuildRawInfoReportQuery(const RawInfo& info, const ProductProperty& product);

// Longest full error form a link carries; beyond it the compact form is used.
inline constexpr size_t kMaxLinkErrorForm = 1024;

}  // namespace Brisko
