// Speed of the cryptographic formats: a 1 KiB request body, a 4 KiB cached state each way, and
// batches of 10,000 image identifiers. Times are per operation, in microseconds.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Services/Crypto/AccessInfoEncryptor.h"
#include "Services/Crypto/CachedStateCryptor.h"
#include "Services/Crypto/ImageID.h"

namespace {

using ztk::Json;
using namespace ztk::detail;

// A stored-form cached state whose JSON text is exactly 4096 bytes.
Json cachedStateOf4KiB() {
  Json form = {{"Cookies", {{"example.test", {{"/", {"sid=0123456789abcdef; Path=/; Secure; HttpOnly"}}}}}},
               {"Extra", {{"blob", ""}}}};
  form["Extra"]["blob"] = std::string(4096 - form.dump().size(), 'x');
  return form;
}

void AccessInfoEncrypt1KiB(benchmark::State& state) {
  const std::string body(1024, 'b');
  for (auto _ : state) benchmark::DoNotOptimize(AccessInfoEncryptor::encryptWithString(body));
}
BENCHMARK(AccessInfoEncrypt1KiB)->Unit(benchmark::kMicrosecond);

void CachedStateEncrypt4KiB(benchmark::State& state) {
  const Json form = cachedStateOf4KiB();
  for (auto _ : state) benchmark::DoNotOptimize(CachedStateCryptor::encryptDictionary(1, form));
}
BENCHMARK(CachedStateEncrypt4KiB)->Unit(benchmark::kMicrosecond);

void CachedStateDecrypt4KiB(benchmark::State& state) {
  const auto text = CachedStateCryptor::encryptDictionary(1, cachedStateOf4KiB());
  for (auto _ : state) {
    auto value = CachedStateCryptor::decryptDictionary(1, text);
    if (!value) state.SkipWithError("decryption failed");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(CachedStateDecrypt4KiB)->Unit(benchmark::kMicrosecond);

void ImageIDs10000(benchmark::State& state) {
  constexpr int count = 10000;
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) urls.push_back("https://img.example.test/profiles/" + std::to_string(i) + ".png");
  for (auto _ : state) {
    for (const auto& url : urls) benchmark::DoNotOptimize(ImageID::fromUrl(url));
  }
  // Seconds per identifier (shown with an SI prefix, "u" for microseconds).
  state.counters["per_id"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ImageIDs10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
