// The token code tells OpenSSL running out of memory apart from OpenSSL refusing the
// algorithms: the first through an allocator that can be made to fail, the second by
// loading only OpenSSL's "null" provider, which offers no algorithm at all.
#include "link/token_format.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>

#include "link/query_key.h"
#include "link/token_reader.h"

namespace Brisko {
namespace {

std::atomic<bool> gFailAllocations{false};

void* Allocate(size_t size, const char*, int) { return gFailAllocations ? nullptr : std::malloc(size); }
void* Reallocate(void* p, size_t size, const char*, int) {
  return gFailAllocations ? nullptr : std::realloc(p, size);
}
void Free(void* p, const char*, int) { std::free(p); }

// OpenSSL takes an allocator only before its first allocation, so it is set before main.
const bool kAllocatorSet = CRYPTO_set_mem_functions(Allocate, Reallocate, Free) == 1;

struct Step {
  const char* name;
  TokenCrypto (*run)(std::span<uint8_t> blocks);
};
const Step kSteps[] = {
    {"digest", [](std::span<uint8_t> b) { uint8_t d[kTokenDigest]; return TokenDigest(b, d); }},
    {"encryption", [](std::span<uint8_t> b) { return EncryptTokenBlocks(b, kQueryKey); }},
    {"decryption", [](std::span<uint8_t> b) { return DecryptTokenBlocks(b, kQueryKey); }},
};

// One test, since both set-ups hold for the whole process: first the refusal (before any
// fetch could load OpenSSL's default provider on its own), then short memory.
TEST(TokenFormatFailure, RefusalIsToldApartFromShortMemory) {
  ASSERT_TRUE(kAllocatorSet);
  std::array<uint8_t, 2 * kTokenBlock> storage{};
  const std::span<uint8_t> blocks(storage);

  // Once a provider is loaded explicitly, OpenSSL no longer loads the default one.
  OSSL_PROVIDER* none = OSSL_PROVIDER_load(nullptr, "null");
  ASSERT_NE(none, nullptr);
  ERR_raise(ERR_LIB_USER, 1);  // the caller's own error, which the token code must leave
  for (const Step& step : kSteps) EXPECT_EQ(step.run(blocks), TokenCrypto::kRefused) << step.name;
  EXPECT_EQ(ERR_GET_LIB(ERR_peek_last_error()), ERR_LIB_USER);
  ERR_clear_error();
  try {
    ThrowUnlessDone(EncryptTokenBlocks(blocks, kQueryKey));
    ADD_FAILURE() << "no exception";
  } catch (const std::bad_alloc& e) {  // still the exported operations' one exception
    EXPECT_NE(std::string(e.what()).find("OpenSSL refused"), std::string::npos) << e.what();
  }
  const DecryptedToken plain = DecryptToken(std::string(64, 'A'), kQueryKey);  // two blocks and a digest
  EXPECT_EQ(plain.error, "OpenSSL refused MD5, which checks the token's digest");

  OSSL_PROVIDER* algorithms = OSSL_PROVIDER_load(nullptr, "default");
  ASSERT_NE(algorithms, nullptr);
  for (const Step& step : kSteps) {
    gFailAllocations = true;
    const TokenCrypto result = step.run(blocks);
    gFailAllocations = false;
    EXPECT_EQ(result, TokenCrypto::kOutOfMemory) << step.name;
    EXPECT_EQ(step.run(blocks), TokenCrypto::kDone) << step.name << " once memory is back";
  }
  gFailAllocations = true;
  EXPECT_THROW(DecryptToken(std::string(64, 'A'), kQueryKey), std::bad_alloc);
  gFailAllocations = false;
  OSSL_PROVIDER_unload(algorithms);
  OSSL_PROVIDER_unload(none);
}

}  // namespace
}  // namespace Brisko
