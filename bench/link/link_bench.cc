// A whole link for a three-record error, and EncodeQuery on 1 KiB and 64 KiB texts, each
// against a baseline measured in the same run: OpenSSL's AES-128-ECB (EVP, one call), MD5
// and base64 (EVP_EncodeBlock) on the same bytes. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <brisko/brisko.h>

#include "core/common/error.h"
#include "link/base64url.h"
#include "link/encoded_link.h"
#include "link/error_query.h"
#include "link/query_key.h"

namespace {

constexpr Common::SourceFile kHere{"bench/link/link_bench"};

std::string QueryText(size_t size) {
  std::string text;
  while (text.size() < size) text += "11=\"AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_\";";
  text.resize(size);
  return text;
}

// The same work with OpenSSL's fastest paths: the ciphertext in one EVP call, its MD5 and
// base64 of ciphertext and digest.
std::string Baseline(const std::string& text, EVP_CIPHER_CTX* ctx) {
  const size_t padded = (text.size() + 15) / 16 * 16;
  std::vector<unsigned char> buffer(padded + 16, 0);
  std::copy(text.begin(), text.end(), buffer.begin());
  int written = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, Brisko::kQueryKey, nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, buffer.data(), &written, buffer.data(), static_cast<int>(padded));
  unsigned int digestLength = 0;
  EVP_Digest(buffer.data(), padded, buffer.data() + padded, &digestLength, EVP_md5(), nullptr);
  std::string out((buffer.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), buffer.data(),
                                static_cast<int>(buffer.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Nanoseconds per call of f, over enough calls to fill about 50 ms.
template <typename F>
double NanosPerCall(F f) {
  using Clock = std::chrono::steady_clock;
  size_t calls = 0;
  const auto start = Clock::now();
  auto elapsed = Clock::duration::zero();
  do {
    for (int i = 0; i < 16; ++i) f();
    calls += 16;
    elapsed = Clock::now() - start;
  } while (elapsed < std::chrono::milliseconds(50));
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(calls);
}

// Adds "vs_openssl": time of encode() over the baseline's on text, both measured now.
template <typename F>
void ReportRatio(benchmark::State& state, const std::string& text, F encode) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const double baseline = NanosPerCall([&] { benchmark::DoNotOptimize(Baseline(text, ctx.get())); });
  const double ours = NanosPerCall(encode);
  state.counters["vs_openssl"] = ours / baseline;
  state.counters["openssl_ns"] = baseline;
}

void BM_EncodeQuery(benchmark::State& state) {
  const std::string text = QueryText(static_cast<size_t>(state.range(0)));
  auto encode = [&] {
    std::string t = text;
    Brisko::EncodeQuery(t);
    benchmark::DoNotOptimize(t.data());
  };
  for (auto _ : state) encode();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  ReportRatio(state, text, encode);
}
BENCHMARK(BM_EncodeQuery)->Arg(1024)->Arg(64 * 1024);

Common::Error ThreeRecords() {
  Common::Error inner(0x40011, kHere.At("Open", 41), u"The file could not be opened.");
  Common::AddPosixError(inner, 2);
  const Common::Error outer(0x40002, kHere.At("Backup", 94));
  return Brisko::PlainRecordWithCause(*outer.First(), inner);
}

Brisko::ProductProperty Product() {
  Brisko::ProductProperty p;
  p.versionMajor = 7;
  p.versionMinor = 1;
  p.buildNumber = 42780;
  p.productText = "Mirrovan Home";
  p.productNumber = 1;
  return p;
}

void BM_GetLinkByError(benchmark::State& state) {
  const Common::Error error = ThreeRecords();
  const Brisko::ProductProperty product = Product();
  std::string link;
  auto makeLink = [&] {
    Brisko::GetLinkByError(error, link, product, true);
    benchmark::DoNotOptimize(link.data());
  };
  for (auto _ : state) makeLink();
  // The baseline encodes as many bytes as the link's ciphertext holds.
  std::vector<uint8_t> bytes;
  Brisko::DecodeBase64Url(link.substr(link.rfind('/') + 1), bytes);
  ReportRatio(state, QueryText(bytes.size() - 16), makeLink);
}
BENCHMARK(BM_GetLinkByError);

}  // namespace

BENCHMARK_MAIN();
