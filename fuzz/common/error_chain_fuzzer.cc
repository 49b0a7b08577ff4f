// Reads arbitrary bytes as a serialised error chain: the reader must refuse malformed
// input without reading past it, and what it accepts must be consistent.
#include <cstdlib>

#include "core/common/error_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto records = Common::DeserializeErrorChain({data, size});
  if (!records) return 0;
  // Every record takes at least its code, id, empty text and end byte.
  if (records->size() > size / 14) std::abort();
  for (const Common::ChainRecord& r : *records) {
    for (const Common::ChainParam& p : r.params) {
      if (p.name.empty() || (p.type != 'A' && p.type != 'W' && p.type != 'N')) std::abort();
    }
  }
  return 0;
}
