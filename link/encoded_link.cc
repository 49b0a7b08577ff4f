// Encryption, digest and base64url of the query text, and the link base.
#include "link/encoded_link.h"

// The token's format is fixed by the server: AES-128 in electronic code book mode,
// each 16-byte block encrypted on its own, no padding of OpenSSL's own. The EVP
// interface gives exactly those bytes and uses the processor's AES instructions.
#include <openssl/evp.h>

#include <algorithm>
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

// Fetched once and freed at unload: an implicit fetch on every call would cost more
// than hashing a whole link.
struct FetchedAlgorithms {
  EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
  ~FetchedAlgorithms() {
    EVP_MD_free(md5);
    EVP_CIPHER_free(aes);
  }
};

const FetchedAlgorithms& Algorithms() {
  static const FetchedAlgorithms algorithms;
  return algorithms;
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// OpenSSL counts bytes in an int; longer texts go through in pieces of whole blocks.
constexpr size_t kMaxPiece = size_t{1} << 30;

// Encrypts the padded blocks in place; false only when OpenSSL is short of memory.
bool EncryptBlocks(uint8_t* blocks, size_t length) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  const EVP_CIPHER* aes = Algorithms().aes ? Algorithms().aes : EVP_aes_128_ecb();
  if (!context || EVP_EncryptInit_ex(context.get(), aes, nullptr, kQueryKey, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return false;
  }
  for (size_t done = 0; done < length;) {
    const int piece = static_cast<int>(std::min(length - done, kMaxPiece));
    int written = 0;
    if (EVP_EncryptUpdate(context.get(), blocks + done, &written, blocks + done, piece) != 1 ||
        written != piece) {
      return false;
    }
    done += static_cast<size_t>(piece);
  }
  int finished = 0;
  return EVP_EncryptFinal_ex(context.get(), blocks + length, &finished) == 1 && finished == 0;
}

}  // namespace

bool TokenDigest(const uint8_t* ciphertext, size_t length, uint8_t* digest) {
  const EVP_MD* md5 = Algorithms().md5 ? Algorithms().md5 : EVP_md5();
  unsigned int digestLength = 0;
  return EVP_Digest(ciphertext, length, digest, &digestLength, md5, nullptr) == 1 &&
         digestLength == kTokenDigest;
}

void EncodeQuery(std::string& text) {
  const size_t length = text.size();
  if (length == 0) return;
  const size_t padded = (length + kTokenBlock - 1) / kTokenBlock * kTokenBlock;
  // One buffer of L + 32 bytes: the padded text, encrypted in place, then the digest.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[length + kTokenBlock + kTokenDigest]);
  std::memcpy(buffer.get(), text.data(), length);
  std::memset(buffer.get() + length, 0, padded - length);
  // OpenSSL's cipher and digest of the default provider fail only when memory is short.
  if (!EncryptBlocks(buffer.get(), padded)) throw std::bad_alloc();
  if (!TokenDigest(buffer.get(), padded, buffer.get() + padded)) throw std::bad_alloc();
  std::string token;
  AppendBase64Url(token, buffer.get(), padded + kTokenDigest);
  text = std::move(token);
}

void PrependLinkBase(std::string& text) {
  if (text.empty()) return;
  text.insert(0, Common::ToUtf8(LookupMessage(Msg::kKnowledgeBaseLink)));
}

}  // namespace Brisko
