// Writing and reading the wire date text that every dated record field carries.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Common/DateTime.h"

namespace {

using ztk::detail::DateTime;

void BM_WireDateFormat(benchmark::State& state) {
  std::int64_t micros = 1714558830123456;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DateTime::toJsonString(micros));
    micros += 1000003;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WireDateFormat);

void BM_WireDateParse(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 1024; ++i) texts.push_back(DateTime::toJsonString(1714558830123456 + i * 7777777LL));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DateTime::fromJsonString(texts[i++ & 1023]));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WireDateParse);

}  // namespace

BENCHMARK_MAIN();
