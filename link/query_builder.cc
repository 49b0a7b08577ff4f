// Which parameters each operation writes, and in which order.
#include "link/query_builder.h"

#include "link/encoded_link.h"
#include "link/error_query.h"
#include "link/product_params.h"
#include "link/query_text.h"
#include "link/raw_info.h"
#include "link/system_facts.h"

namespace Brisko {

namespace {

// Assembles the plain query text of each operation and passes it to the encoder, which replaces
// the text in place. Error links and error reports share one writer and differ only in its flags.
// The RawInfo operations merge the common parameters into a record first, then write its map, its
// codes and the supplement. Links bound the error form and the supplement, while reports carry
// both whole. link_api_test.cc pins the parameter order, so a change here needs one there.
std::string ErrorQueryText(const Common::Error& error, const ProductProperty& product, bool logMarker,
                           bool fullErrorText, bool automatic) {
  std::string text;
  for (const auto& [key, value] : SystemFacts()) AppendParam(text, key, value);
  const std::string form = ErrorQueryForm(error);
  // A form of exactly 1024 characters still goes in whole. The empty form of a success value takes
  // this branch too, and AppendParam then writes nothing.
  if (fullErrorText || form.size() <= kMaxLinkErrorForm) {
    AppendParam(text, kParamErrorChain, form);
  } else {
    AppendCompactErrorParams(text, error);
  }
  AppendParam(text, kParamVersion, VersionText(product));
  AppendParam(text, kParamBuild, DecimalText(product.buildNumber));
  AppendParam(text, kParamProduct, product.productText);
  AppendParam(text, kParamProductExtra, product.productExtraText);
  AppendParam(text, kParamProductNumber, DecimalText(product.productNumber));
  if (logMarker) AppendParam(text, kParamLogMarker, kLogMarkerValue);
  if (automatic) AppendParam(text, kParamAutomatic, kAutomaticValue);
  return text;
}

}  // namespace

std::string BuildErrorQuery(const Common::Error& error, const ProductProperty& product, bool logMarker,
                            bool fullErrorText, bool automatic) {
  std::string text = ErrorQueryText(error, product, logMarker, fullErrorText, automatic);
  EncodeQuery(text);
  return text;
}

std::string BuildErrorLink(const Common::Error& error, const ProductProperty& product, bool logMarker) {
  std::string text = ErrorQueryText(error, product, logMarker, false, false);
  EncodeQueryAsLink(text);
  return text;
}

std::string BuildRawInfoLink(RawInfo& info, const ProductProperty& product) {
  MergeCommonParams(info, product);
  std::string text;
  AppendRawInfoParams(info, text);
  if (!info.supplement.empty()) {
    const std::string supplement = SupplementParamValue(info.supplement);
    // The limit applies to the encoded text, not to the units. A supplement beyond it is dropped
    // whole, not shortened.
    if (supplement.size() <= kMaxLinkSupplementText) AppendParam(text, kParamSupplement, supplement);
  }
  EncodeQueryAsLink(text);
  return text;
}

std::string BuildRawInfoReportQuery(const RawInfo& info, const ProductProperty& product) {
  RawInfo copy = info;
  MergeCommonParams(copy, product);
  // Set before the map is written, so the marker lands in key order ahead of parameters 15 and 19.
  copy.params[kParamAutomatic] = kAutomaticValue;
  std::string text;
  AppendRawInfoParams(copy, text);
  if (!copy.supplement.empty()) AppendParam(text, kParamSupplement, SupplementParamValue(copy.supplement));
  EncodeQuery(text);
  return text;
}

}  // namespace Brisko
