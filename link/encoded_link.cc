// Encryption, digest and base64url of the query text, and the link base.
#include "link/encoded_link.h"

// The token's format is fixed by the server: one AES block at a time under the key
// schedule, which only the low-level interface offers as such.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <new>

#include "core/common/utf.h"
#include "link/base64url.h"
#include "link/query_key.h"
#include "resources/message_catalogue.h"
#include "resources/message_ids.h"

namespace Brisko {
namespace {

constexpr size_t kBlock = 16;
constexpr size_t kDigest = 16;

// Fetched once and freed at unload: an implicit fetch on every digest would cost more
// than hashing a whole link.
class FetchedMd5 {
 public:
  FetchedMd5() : fetched_(EVP_MD_fetch(nullptr, "MD5", nullptr)) {}
  ~FetchedMd5() { EVP_MD_free(fetched_); }
  const EVP_MD* Get() const { return fetched_ != nullptr ? fetched_ : EVP_md5(); }

 private:
  EVP_MD* fetched_;
};

const EVP_MD* Md5() {
  static const FetchedMd5 md5;
  return md5.Get();
}

// The expanded key never changes, so it is prepared once.
const AES_KEY& QueryKeySchedule() {
  static const AES_KEY schedule = [] {
    AES_KEY key;
    AES_set_encrypt_key(kQueryKey, 128, &key);
    return key;
  }();
  return schedule;
}

}  // namespace

void EncodeQuery(std::string& text) {
  const size_t length = text.size();
  if (length == 0) return;
  const size_t padded = (length + kBlock - 1) / kBlock * kBlock;
  // One buffer of L + 32 bytes: the padded text, encrypted in place, then the digest.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[length + 2 * kBlock]);
  std::memcpy(buffer.get(), text.data(), length);
  std::memset(buffer.get() + length, 0, padded - length);
  const AES_KEY& key = QueryKeySchedule();
  for (size_t offset = 0; offset < padded; offset += kBlock) {
    AES_encrypt(buffer.get() + offset, buffer.get() + offset, &key);
  }
  unsigned int digestLength = 0;
  if (EVP_Digest(buffer.get(), padded, buffer.get() + padded, &digestLength, Md5(), nullptr) != 1 ||
      digestLength != kDigest) {
    throw std::bad_alloc();  // MD5 of the default provider fails only when memory is short
  }
  std::string token;
  AppendBase64Url(token, buffer.get(), padded + kDigest);
  text = std::move(token);
}

void PrependLinkBase(std::string& text) {
  if (text.empty()) return;
  text.insert(0, Common::ToUtf8(LookupMessage(Msg::kKnowledgeBaseLink)));
}

}  // namespace Brisko
