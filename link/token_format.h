// The token's bytes and the OpenSSL routines that make and check them: the zero-padded
// query text in AES-128 blocks, each encrypted on its own (electronic code book), then the
// MD5 of the ciphertext. The link encoder and the token reader both use these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>

namespace Brisko {

inline constexpr size_t kTokenBlock = 16;
inline constexpr size_t kTokenDigest = 16;

// The ciphertext length of a text of length bytes: whole blocks, no extra block.
constexpr size_t PaddedTokenLength(size_t length) {
  return (length + kTokenBlock - 1) / kTokenBlock * kTokenBlock;
}

// How an OpenSSL step of the token ended. OpenSSL's default provider fails only when
// memory is short; a provider may also refuse MD5 or AES-128-ECB outright (a FIPS-only
// configuration does), or fail for a reason of its own: kRefused.
enum class TokenCrypto { kDone, kOutOfMemory, kRefused };

// Writes the kTokenDigest bytes of MD5 over the ciphertext to digest.
TokenCrypto TokenDigest(std::span<const uint8_t> ciphertext, uint8_t* digest);

// Encrypts or decrypts blocks (a multiple of kTokenBlock bytes) in place under key.
TokenCrypto EncryptTokenBlocks(std::span<uint8_t> blocks, std::span<const uint8_t, 16> key);
TokenCrypto DecryptTokenBlocks(std::span<uint8_t> blocks, std::span<const uint8_t, 16> key);

// Raised where a token cannot be made because OpenSSL refused its cipher or digest. It is
// a std::bad_alloc so that the exported operations keep their one exception; its what()
// tells it apart from memory exhaustion.
class TokenCryptoRefused : public std::bad_alloc {
 public:
  const char* what() const noexcept override;
};

// Does nothing for kDone; throws std::bad_alloc or TokenCryptoRefused otherwise.
void ThrowUnlessDone(TokenCrypto result);

}  // namespace Brisko
