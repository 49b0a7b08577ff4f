// Brisko::RawInfo: filling it from an error, merging the common parameters into it,
// and writing it as query text.
#pragma once

#include <string>

#include <brisko/brisko.h>

namespace Brisko {

// Replaces info.params with the system facts and the product parameters, and appends
// one site per record and the record's codes to info.sites and info.codes.
void FillRawInfo(const Common::Error& error, RawInfo& info, const ProductProperty& product);

// Inserts or overwrites the system facts and keys 8, 9, 5, 10 and 18 = "Log".
void MergeCommonParams(RawInfo& info, const ProductProperty& product);

// The map in ascending key order, then codes as parameter 15 unless the map has key 15.
void AppendRawInfoParams(const RawInfo& info, std::string& text);

// Parameter 19's value: base64url of the supplement's units, low byte first.
std::string SupplementParamValue(const std::u16string& supplement);

// Longest parameter 19 a link carries; a supplement of up to 384 units always fits.
inline constexpr size_t kMaxLinkSupplementText = 1024;

}  // namespace Brisko
