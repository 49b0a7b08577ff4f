// Feeds arbitrary text to the token reader twice: as a token (base64url, length and
// digest checks) and as a decrypted query text with its error chain and supplement.
#include <string_view>

#include "link/param_keys.h"
#include "link/query_key.h"
#include "link/token_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Brisko::DecryptToken(Brisko::TokenFromLink(text), Brisko::kQueryKey);
  Brisko::ParsedQuery query = Brisko::ParseQueryText(text);
  for (const Brisko::QueryParam& p : query.params) {
    if (p.key == Brisko::kParamErrorChain) Brisko::DecodeErrorChainParam(p.value);
    if (p.key == Brisko::kParamSupplement) Brisko::DecodeSupplementParam(p.value);
  }
  return 0;
}
