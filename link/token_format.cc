// AES-128-ECB and MD5 through OpenSSL's EVP interface, which uses the processor's AES
// instructions, the encryption contexts kept between calls, and the telling apart of its
// failures.
#include "link/token_format.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>

namespace Brisko {
namespace {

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
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// A context with its key schedule made, and the key it was made for.
struct PreparedCipher {
  CipherContext context;
  std::array<uint8_t, 16> key;
};

// Encryption contexts handed from call to call, so that making a token needs no context
// and no key schedule of its own. A call takes one from a slot (or prepares its own when
// all are empty, as under many threads at once) and puts it back into an empty slot
// afterwards; one that finds no empty slot is freed. The slots are emptied at unload.
// Decryption, which only reads tokens back, prepares a context per call.
class PreparedCiphers {
 public:
  ~PreparedCiphers() {
    for (auto& slot : slots_) delete slot.exchange(nullptr, std::memory_order_acquire);
  }
  std::unique_ptr<PreparedCipher> Take() {
    for (auto& slot : slots_) {
      if (slot.load(std::memory_order_relaxed) == nullptr) continue;
      PreparedCipher* taken = slot.exchange(nullptr, std::memory_order_acquire);
      if (taken != nullptr) return std::unique_ptr<PreparedCipher>(taken);
    }
    return nullptr;
  }
  void Give(std::unique_ptr<PreparedCipher> cipher) {
    for (auto& slot : slots_) {
      PreparedCipher* empty = nullptr;
      if (slot.compare_exchange_strong(empty, cipher.get(), std::memory_order_release, std::memory_order_relaxed)) {
        cipher.release();
        return;
      }
    }
  }

 private:
  std::atomic<PreparedCipher*> slots_[4] = {};
};

// Fetched once and freed at unload: an implicit fetch on every call would cost more than
// hashing a whole link. A failed fetch leaves null, and each call then fetches
// implicitly, so that a passing shortage of memory is not remembered for ever.
// The prepared ciphers live here too: made after OpenSSL's own start, they are freed
// before OpenSSL's clean-up at exit.
struct FetchedAlgorithms {
  EVP_MD* md5;
  EVP_CIPHER* aes;
  PreparedCiphers ciphers;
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

FetchedAlgorithms& Algorithms() {
  static FetchedAlgorithms algorithms;
  return algorithms;
}

// OpenSSL counts bytes in an int; longer texts go through in pieces of whole blocks.
constexpr size_t kMaxPiece = size_t{1} << 30;

// A taken context gets a new key schedule only for another key; without one, a context
// is made.
TokenCrypto Prepare(std::unique_ptr<PreparedCipher>& cipher, std::span<const uint8_t, 16> key, int encrypt) {
  if (cipher && std::equal(key.begin(), key.end(), cipher->key.begin())) return TokenCrypto::kDone;
  if (!cipher) {
    cipher.reset(new (std::nothrow) PreparedCipher{CipherContext(EVP_CIPHER_CTX_new()), {}});
    if (!cipher || !cipher->context) return TokenCrypto::kOutOfMemory;
    const EVP_CIPHER* aes = Algorithms().aes ? Algorithms().aes : EVP_aes_128_ecb();
    if (EVP_CipherInit_ex(cipher->context.get(), aes, nullptr, key.data(), nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(cipher->context.get(), 0) != 1) {
      return ErrorScope::Failure();
    }
  } else if (EVP_CipherInit_ex(cipher->context.get(), nullptr, nullptr, key.data(), nullptr, encrypt) != 1) {
    return ErrorScope::Failure();
  }
  std::copy(key.begin(), key.end(), cipher->key.begin());
  return TokenCrypto::kDone;
}

// Whole blocks without padding: each update writes all it is given and keeps nothing
// back, so the context needs no final step and serves the next call as it is.
TokenCrypto CryptBlocks(std::span<uint8_t> blocks, std::span<const uint8_t, 16> key, int encrypt) {
  ErrorScope errors;
  std::unique_ptr<PreparedCipher> cipher = encrypt ? Algorithms().ciphers.Take() : nullptr;
  if (const TokenCrypto prepared = Prepare(cipher, key, encrypt); prepared != TokenCrypto::kDone) return prepared;
  uint8_t* data = blocks.data();
  for (size_t done = 0; done < blocks.size();) {
    const int piece = static_cast<int>(std::min(blocks.size() - done, kMaxPiece));
    int written = 0;
    if (EVP_CipherUpdate(cipher->context.get(), data + done, &written, data + done, piece) != 1) {
      return ErrorScope::Failure();
    }
    if (written != piece) return TokenCrypto::kRefused;
    done += static_cast<size_t>(piece);
  }
  if (encrypt) Algorithms().ciphers.Give(std::move(cipher));
  return TokenCrypto::kDone;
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
