// The RawInfo side of the link API.
#include "link/raw_info.h"

#include <vector>

#include "link/base64url.h"
#include "link/error_query.h"
#include "link/product_params.h"
#include "link/query_text.h"
#include "link/system_facts.h"

namespace Brisko {
namespace {

// Keys 8, 9, 5 and 10, in that order, as every RawInfo carries them.
void SetProductParams(ParamMap& params, const ProductProperty& product) {
  params[kParamVersion] = VersionText(product);
  params[kParamBuild] = DecimalText(product.buildNumber);
  // An empty product text is stored as well; AppendParam leaves it out when the map is written.
  params[kParamProduct] = product.productText;
  params[kParamProductNumber] = DecimalText(product.productNumber);
}

}  // namespace

void FillRawInfo(const Common::Error& error, RawInfo& info, const ProductProperty& product) {
  info.params = SystemFacts();
  SetProductParams(info.params, product);
  WalkErrorChain(error, [&](const Common::ErrorRecord& r) {
    // Codes and sites grow from what info already holds, so start with both empty to describe one
    // error alone.
    AppendRecordCodes(info.codes, r);
    info.sites.push_back(ErrorSite{r.location, r.code});
  });
}

void MergeCommonParams(RawInfo& info, const ProductProperty& product) {
  // Assignment, unlike insert, replaces a value the record already has, so the facts of this load
  // win.
  for (const auto& [key, value] : SystemFacts()) info.params[key] = value;
  SetProductParams(info.params, product);
  info.params[kParamLogMarker] = kLogMarkerValue;
}

void AppendRawInfoParams(const RawInfo& info, std::string& text) {
  for (const auto& [key, value] : info.params) AppendParam(text, key, value);
  // The test is for the key, not its value: an empty entry 15 also keeps codes out.
  if (!info.params.contains(kParamCodeChain)) AppendParam(text, kParamCodeChain, info.codes);
}

std::string SupplementParamValue(const std::u16string& supplement) {
  std::vector<uint8_t> bytes;
  bytes.reserve(supplement.size() * 2);
  for (char16_t unit : supplement) {
    // Splitting by shifts fixes the byte order on any machine: U+00E9 becomes E9 00. Each unit
    // gives two bytes, surrogates included.
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return EncodeBase64Url(bytes.data(), bytes.size());
}

}  // namespace Brisko
