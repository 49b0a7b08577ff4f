// Product values as query text.
#include "link/product_params.h"

#include "link/query_text.h"

namespace Brisko {

std::string VersionText(const ProductProperty& product) {
  return DecimalText(product.versionMajor) + "." + DecimalText(product.versionMinor);
}

}  // namespace Brisko
