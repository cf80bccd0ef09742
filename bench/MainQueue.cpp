// Posting and running blocks on the main queue: the cost of one hop, as every completion
// handler of the SDK takes one.
#include "Platform/Dispatch/MainQueue.h"

#include <benchmark/benchmark.h>

namespace {

void BM_MainQueuePostAndRun(benchmark::State& state) {
  auto& main = ztk::platform::MainQueue::shared();
  main.bindToCurrentThread();
  const auto count = static_cast<int>(state.range(0));
  std::int64_t ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) main.post([&ran] { ++ran; });
    while (main.drain() != 0) {
    }
  }
  if (ran != count * static_cast<std::int64_t>(state.iterations())) state.SkipWithError("blocks were lost");
  state.SetItemsProcessed(ran);
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(ran), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MainQueuePostAndRun)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
