// Encryption, digest and base64url of the query text, and the link base.
#include "link/encoded_link.h"

#include <cstring>
#include <memory>

#include "core/common/utf.h"
#include "link/base64url.h"
#include "link/query_key.h"
#include "link/token_format.h"
#include "resources/message_catalogue.h"
#include "resources/message_ids.h"

namespace Brisko {

void EncodeQuery(std::string& text) {
  const size_t length = text.size();
  if (length == 0) return;
  const size_t padded = PaddedTokenLength(length);
  // One buffer of L + 32 bytes: the padded text, encrypted in place, then the digest.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[length + kTokenBlock + kTokenDigest]);
  std::memcpy(buffer.get(), text.data(), length);
  std::memset(buffer.get() + length, 0, padded - length);
  std::span<uint8_t> blocks(buffer.get(), padded);
  ThrowUnlessDone(EncryptTokenBlocks(blocks, kQueryKey));
  ThrowUnlessDone(TokenDigest(blocks, buffer.get() + padded));
  std::string token;
  AppendBase64Url(token, buffer.get(), padded + kTokenDigest);
  text = std::move(token);
}

void PrependLinkBase(std::string& text) {
  if (text.empty()) return;
  text.insert(0, Common::ToUtf8(LookupMessage(Msg::kKnowledgeBaseLink)));
}

}  // namespace Brisko
