// Feeds arbitrary text to the token decoder twice: as a token (base64url, length and
// digest checks) and as a decrypted query text with its error chain and supplement.
#include <string_view>

#include "link/query_key.h"
#include "tools/brisko/token_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Brisko::DecryptToken(Brisko::TokenFromLink(text), Brisko::kQueryKey);
  Brisko::ParsedQuery query = Brisko::ParseQueryText(text);
  for (const Brisko::QueryParam& p : query.params) {
    if (p.key == 11) Brisko::DecodeErrorChainParam(p.value);
    if (p.key == 19) Brisko::DecodeSupplementParam(p.value);
  }
  return 0;
}
