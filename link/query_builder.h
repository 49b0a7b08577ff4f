// The query texts of the four link and report operations, encoded as tokens.
#pragma once

#include <string>

#include <brisko/brisko.h>

namespace Brisko {

// The token for an error: system facts, the error (full form, or compact beyond 1024
// characters unless fullErrorText), the product parameters and the optional markers.
std::string BuildErrorQuery(const Common::Error& error, const ProductProperty& product, bool logMarker,
                            bool fullErrorText, bool automatic);

// The token of a link for info, after merging the common parameters into it.
std::string BuildRawInfoLinkQuery(RawInfo& info, const ProductProperty& product);

// The token of a report for info; info itself is left as it was.
std::string BuildRawInfoReportQuery(const RawInfo& info, const ProductProperty& product);

// Longest full error form a link carries; beyond it the compact form is used.
inline constexpr size_t kMaxLinkErrorForm = 1024;

}  // namespace Brisko
