// Parses a fixed set of sign-in page addresses with Url and, as the peer, with libcurl's URL
// API (curl_url_set on one reused handle), in the same run. Each benchmark reports ns per URL;
// the closing line gives the ratio of the two.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Done/Url.h"

namespace {

const std::vector<std::string>& signInUrls() {
  static const std::vector<std::string> urls = [] {
    std::vector<std::string> lines;
    std::ifstream in(ZTK_BENCH_DATA_DIR "/signin-urls.txt");
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    if (lines.size() < 1000) throw std::runtime_error("signin-urls.txt holds fewer than 1000 addresses");
    return lines;
  }();
  return urls;
}

void setPerUrlCounters(benchmark::State& state, std::size_t urls, std::size_t rejected) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls));
  state.counters["time_per_url"] = benchmark::Counter(static_cast<double>(state.iterations() * urls),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rejected"] = static_cast<double>(rejected);
}

void BM_Url(benchmark::State& state) {
  const auto& urls = signInUrls();
  std::size_t rejected = 0;
  for (auto _ : state) {
    rejected = 0;
    for (const auto& text : urls) {
      ztk::done::Url url(text);
      try {
        url.parse_url();
        benchmark::DoNotOptimize(url.host().data());
      } catch (const ztk::done::Url::parse_error&) {
        ++rejected;
      }
    }
  }
  setPerUrlCounters(state, urls.size(), rejected);
}
BENCHMARK(BM_Url);

void BM_CurlUrlSet(benchmark::State& state) {
  const auto& urls = signInUrls();
  CURLU* handle = curl_url();
  std::size_t rejected = 0;
  for (auto _ : state) {
    rejected = 0;
    for (const auto& text : urls) {
      CURLUcode rc = curl_url_set(handle, CURLUPART_URL, text.c_str(), 0);
      if (rc != CURLUE_OK) ++rejected;
      benchmark::DoNotOptimize(rc);
    }
  }
  curl_url_cleanup(handle);
  setPerUrlCounters(state, urls.size(), rejected);
}
BENCHMARK(BM_CurlUrlSet);

// Console output as usual, then one line comparing the two benchmarks' time per URL.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      nsPerUrl_[run.benchmark_name()] = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations) /
                                        static_cast<double>(signInUrls().size());
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ours = nsPerUrl_.find("BM_Url");
    auto peer = nsPerUrl_.find("BM_CurlUrlSet");
    if (ours == nsPerUrl_.end() || peer == nsPerUrl_.end()) return;
    std::printf("%zu URLs: Url %.1f ns/URL, curl_url_set %.1f ns/URL, ratio Url/curl %.2f\n", signInUrls().size(),
                ours->second, peer->second, ours->second / peer->second);
  }

 private:
  std::map<std::string, double> nsPerUrl_;
};

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
