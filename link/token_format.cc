// AES-128-ECB and MD5 through OpenSSL's EVP interface, which uses the processor's AES
// instructions, and the telling apart of its failures.
#include "link/token_format.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace Brisko {
namespace {

// Fetched once and freed at unload: an implicit fetch on every call would cost more than
// hashing a whole link. A failed fetch leaves null, and each call then fetches
// implicitly, so that a passing shortage of memory is not remembered for ever.
struct FetchedAlgorithms {
  EVP_MD* md5;
  EVP_CIPHER* aes;
  FetchedAlgorithms() {
    ERR_set_mark();
    md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    aes = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    ERR_pop_to_mark();
  }
  ~FetchedAlgorithms() {
    EVP_MD_free(md5);
    EVP_CIPHER_free(aes);
  }
};

const FetchedAlgorithms& Algorithms() {
  static const FetchedAlgorithms algorithms;
  return algorithms;
}

// The errors a step pushes are read and then dropped, so that the caller's thread keeps
// the error queue it had. A failure that says nothing is taken for memory: OpenSSL does
// not always record an allocation failure, but it always records a refusal.
class ErrorScope {
 public:
  ErrorScope() { ERR_set_mark(); }
  ~ErrorScope() { ERR_pop_to_mark(); }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

  static TokenCrypto Failure() {
    const unsigned long last = ERR_peek_last_error();
    return last == 0 || ERR_GET_REASON(last) == ERR_R_MALLOC_FAILURE ? TokenCrypto::kOutOfMemory
                                                                      : TokenCrypto::kRefused;
  }
};

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// OpenSSL counts bytes in an int; longer texts go through in pieces of whole blocks.
constexpr size_t kMaxPiece = size_t{1} << 30;

TokenCrypto CryptBlocks(std::span<uint8_t> blocks, std::span<const uint8_t, 16> key, int encrypt) {
  ErrorScope errors;
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!context) return TokenCrypto::kOutOfMemory;
  const EVP_CIPHER* aes = Algorithms().aes ? Algorithms().aes : EVP_aes_128_ecb();
  if (EVP_CipherInit_ex(context.get(), aes, nullptr, key.data(), nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return ErrorScope::Failure();
  }
  uint8_t* data = blocks.data();
  for (size_t done = 0; done < blocks.size();) {
    const int piece = static_cast<int>(std::min(blocks.size() - done, kMaxPiece));
    int written = 0;
    if (EVP_CipherUpdate(context.get(), data + done, &written, data + done, piece) != 1) {
      return ErrorScope::Failure();
    }
    if (written != piece) return TokenCrypto::kRefused;
    done += static_cast<size_t>(piece);
  }
  // Without padding and with whole blocks, the final step writes nothing.
  uint8_t tail[kTokenBlock];
  int finished = 0;
  if (EVP_CipherFinal_ex(context.get(), tail, &finished) != 1) return ErrorScope::Failure();
  return finished == 0 ? TokenCrypto::kDone : TokenCrypto::kRefused;
}

}  // namespace

TokenCrypto TokenDigest(std::span<const uint8_t> ciphertext, uint8_t* digest) {
  ErrorScope errors;
  const EVP_MD* md5 = Algorithms().md5 ? Algorithms().md5 : EVP_md5();
  unsigned int digestLength = 0;
  if (EVP_Digest(ciphertext.data(), ciphertext.size(), digest, &digestLength, md5, nullptr) != 1) {
    return ErrorScope::Failure();
  }
  return digestLength == kTokenDigest ? TokenCrypto::kDone : TokenCrypto::kRefused;
}

TokenCrypto EncryptTokenBlocks(std::span<uint8_t> blocks, std::span<const uint8_t, 16> key) {
  return CryptBlocks(blocks, key, 1);
}

TokenCrypto DecryptTokenBlocks(std::span<uint8_t> blocks, std::span<const uint8_t, 16> key) {
  return CryptBlocks(blocks, key, 0);
}

const char* TokenCryptoRefused::what() const noexcept {
  return "OpenSSL refused the token's cipher (AES-128-ECB) or digest (MD5)";
}

void ThrowUnlessDone(TokenCrypto result) {
  if (result == TokenCrypto::kOutOfMemory) throw std::bad_alloc();
  if (result == TokenCrypto::kRefused) throw TokenCryptoRefused();
}

}  // namespace Brisko
