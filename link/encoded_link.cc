// Encryption, digest and base64url of the query text, and the link base.
#include "link/encoded_link.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/common/utf.h"
#include "link/base64url.h"
#include "link/query_key.h"
#include "link/token_format.h"
#include "resources/message_catalogue.h"
#include "resources/message_ids.h"

namespace Brisko {
namespace {

// The link base in UTF-8, converted once per catalogue text: the lookup's answer is the
// key, so a change of language is seen at the next call. Entries are only ever added
// (one per catalogue that was current at some call, as catalogues too are kept), read
// without a lock and freed at unload.
struct ConvertedLinkBase {
  const char16_t* source;
  std::string utf8;
  ConvertedLinkBase* next;
};

class LinkBases {
 public:
  ~LinkBases() {
    for (ConvertedLinkBase* p = head_.load(std::memory_order_acquire); p != nullptr;) {
      std::unique_ptr<ConvertedLinkBase> done(p);
      p = p->next;
    }
  }

  std::string_view For(const char16_t* source) {
    ConvertedLinkBase* head = head_.load(std::memory_order_acquire);
    for (const ConvertedLinkBase* p = head; p != nullptr; p = p->next) {
      if (p->source == source) return p->utf8;
    }
    // Two threads may both add the same text; either entry serves.
    auto fresh = std::make_unique<ConvertedLinkBase>(ConvertedLinkBase{source, Common::ToUtf8(source), head});
    while (!head_.compare_exchange_weak(fresh->next, fresh.get(), std::memory_order_release,
                                        std::memory_order_acquire)) {
    }
    return fresh.release()->utf8;
  }

 private:
  std::atomic<ConvertedLinkBase*> head_{nullptr};
};

LinkBases g_linkBases;

// Writes prefix and the token of text into one buffer sized once. The padded text is
// laid at the end of that buffer, encrypted there, followed by its digest, and then
// written forward as base64url over itself: a token is longer than its bytes, so every
// byte is read before a character reaches it.
void EncodeAfter(std::string_view prefix, std::string& text) {
  const size_t length = text.size();
  if (length == 0) return;
  const size_t padded = PaddedTokenLength(length);
  const size_t bytes = padded + kTokenDigest;
  const size_t tokenLength = Base64UrlLength(bytes);
  std::string out(prefix.size() + tokenLength, '\0');
  char* token = out.data() + prefix.size();
  std::copy(prefix.begin(), prefix.end(), out.begin());
  uint8_t* raw = reinterpret_cast<uint8_t*>(token + tokenLength - bytes);
  std::memcpy(raw, text.data(), length);  // the zero padding is already there
  const std::span<uint8_t> blocks(raw, padded);
  ThrowUnlessDone(EncryptTokenBlocks(blocks, kQueryKey));
  ThrowUnlessDone(TokenDigest(blocks, raw + padded));
  WriteBase64Url(raw, bytes, token);
  text = std::move(out);
}

}  // namespace

void EncodeQuery(std::string& text) { EncodeAfter({}, text); }

std::string_view KnowledgeBaseLinkUtf8() { return g_linkBases.For(LookupMessage(Msg::kKnowledgeBaseLink)); }

void EncodeQueryAsLink(std::string& text) {
  if (text.empty()) return;
  EncodeAfter(KnowledgeBaseLinkUtf8(), text);
}

}  // namespace Brisko
