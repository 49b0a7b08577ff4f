// A whole link for a three-record error, and EncodeQuery on 1 KiB and 64 KiB texts, each
// against baselines measured in the same run: "vs_openssl", OpenSSL's AES-128-ECB (EVP,
// one call), MD5 and base64 (EVP_EncodeBlock) on the same bytes; and for EncodeQuery
// "vs_md5_aes", the floor of only encrypting and hashing those bytes, both warm (calls in
// a loop) and on a fresh heap (one call in a new process of this program, the median of
// several). The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

// The floor under EncodeQuery: the text copied into a buffer kept between calls, the
// blocks encrypted in one EVP call and their MD5, with algorithms fetched once.
class CryptoFloor {
 public:
  CryptoFloor()
      : aes_(EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr)), md5_(EVP_MD_fetch(nullptr, "MD5", nullptr)),
        ctx_(EVP_CIPHER_CTX_new()) {}
  ~CryptoFloor() {
    EVP_CIPHER_CTX_free(ctx_);
    EVP_MD_free(md5_);
    EVP_CIPHER_free(aes_);
  }
  void Run(const std::string& text) {
    const size_t padded = (text.size() + 15) / 16 * 16;
    buffer_.resize(padded + 16);
    std::memcpy(buffer_.data(), text.data(), text.size());
    std::memset(buffer_.data() + text.size(), 0, padded - text.size());
    int written = 0;
    EVP_EncryptInit_ex(ctx_, aes_, nullptr, Brisko::kQueryKey, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    EVP_EncryptUpdate(ctx_, buffer_.data(), &written, buffer_.data(), static_cast<int>(padded));
    unsigned int digestLength = 0;
    EVP_Digest(buffer_.data(), padded, buffer_.data() + padded, &digestLength, md5_, nullptr);
    benchmark::DoNotOptimize(buffer_.data());
  }

 private:
  EVP_CIPHER* aes_;
  EVP_MD* md5_;
  EVP_CIPHER_CTX* ctx_;
  std::vector<unsigned char> buffer_;
};

// EncodeQuery of text, given a copy made in a string kept between calls (its room, left
// by the previous token, is reused), as a caller hands over a text it has built.
class Encoder {
 public:
  void Run(const std::string& text) {
    input_.assign(text);
    Brisko::EncodeQuery(input_);
    benchmark::DoNotOptimize(input_.data());
  }

 private:
  std::string input_;
};

// Nanoseconds per call of f, over enough calls to fill about 10 ms.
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
  } while (elapsed < std::chrono::milliseconds(10));
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(calls);
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Nanoseconds per call of ours and of baseline, timed in alternating turns and taken as
// medians, so that a change of load on a shared machine falls on both.
struct Timings {
  double ours;
  double baseline;
};
template <typename F, typename G>
Timings TimeInTurns(F ours, G baseline) {
  std::vector<double> oursRuns, baselineRuns;
  for (int turn = 0; turn < 9; ++turn) {
    baselineRuns.push_back(NanosPerCall(baseline));
    oursRuns.push_back(NanosPerCall(ours));
  }
  return {Median(oursRuns), Median(baselineRuns)};
}

// Adds "vs_openssl": time of encode() over the baseline's on text, both measured now.
template <typename F>
void ReportRatio(benchmark::State& state, const std::string& text, F encode) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const Timings t = TimeInTurns(encode, [&] { benchmark::DoNotOptimize(Baseline(text, ctx.get())); });
  state.counters["vs_openssl"] = t.ours / t.baseline;
  state.counters["openssl_ns"] = t.baseline;
}

// A fresh heap: this program started again with kFreshHeapFlag, the step ("ours" or
// "floor") and the size, which makes the text, warms OpenSSL up on a short text (its
// first fetches are not the heap's cost), times one call and prints nanoseconds.
constexpr std::string_view kFreshHeapFlag = "--fresh-heap-call";

int FreshHeapCall(std::string_view step, size_t size) {
  CryptoFloor floor;
  floor.Run("warm");
  std::string warm = "warm";
  Brisko::EncodeQuery(warm);
  const std::string text = QueryText(size);
  std::string input = text;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  if (step == "ours") Brisko::EncodeQuery(input);
  else floor.Run(text);
  std::printf("%.0f\n", std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  return 0;
}

// One fresh-heap call of step in a new process; 0 if it could not be run.
double FreshHeapCallNanos(const char* step, const std::string& sizeText) {
  int out[2];
  if (pipe(out) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>("link_bench"), const_cast<char*>(kFreshHeapFlag.data()), const_cast<char*>(step),
                  const_cast<char*>(sizeText.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char reply[64] = {};
  const ssize_t n = spawned == 0 ? read(out[0], reply, sizeof reply - 1) : -1;
  close(out[0]);
  if (spawned == 0) waitpid(child, nullptr, 0);
  return n > 0 ? std::atof(reply) : 0;
}

// Medians of fresh-heap calls of ours and of the floor, the processes taking turns.
Timings FreshHeapTimings(size_t size) {
  const std::string sizeText = std::to_string(size);
  std::vector<double> ours, floor;
  for (int i = 0; i < 21; ++i) {
    floor.push_back(FreshHeapCallNanos("floor", sizeText));
    ours.push_back(FreshHeapCallNanos("ours", sizeText));
  }
  return {Median(ours), Median(floor)};
}

void BM_EncodeQuery(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string text = QueryText(size);
  Encoder encoder;
  auto encode = [&] { encoder.Run(text); };
  for (auto _ : state) encode();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  ReportRatio(state, text, encode);
  CryptoFloor floor;
  const Timings t = TimeInTurns(encode, [&] { floor.Run(text); });
  state.counters["vs_md5_aes"] = t.ours / t.baseline;
  state.counters["md5_aes_ns"] = t.baseline;
  const Timings fresh = FreshHeapTimings(size);
  state.counters["vs_md5_aes_fresh"] = fresh.ours / fresh.baseline;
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

int main(int argc, char** argv) {
  if (argc == 4 && argv[1] == kFreshHeapFlag) return FreshHeapCall(argv[2], std::strtoul(argv[3], nullptr, 10));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
