// Parses a fixed set of sign-in page addresses with Url and, as the peer, with libcurl's URL
// API (curl_url_set on one reused handle, alone and followed by reading eight parts), in the
// same run; and builds the Done engine's URI object over each. Figures are per URL; the
// closing lines hold ours against the peer's.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Done/GenericUri.h"
#include "Done/Url.h"
#include "RatioReporter.h"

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

void setPerUrlCounters(benchmark::State& state, std::size_t rejected) {
  const auto urls = static_cast<std::int64_t>(signInUrls().size());
  state.SetItemsProcessed(state.iterations() * urls);
  state.counters["time_per_url"] = benchmark::Counter(static_cast<double>(state.iterations() * urls),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rejected"] = static_cast<double>(rejected);
}

// Parsing and reading the host, as a caller that needs one component does.
void BM_Url(benchmark::State& state) {
  std::size_t rejected = 0;
  for (auto _ : state) {
    rejected = 0;
    for (const auto& text : signInUrls()) {
      ztk::done::Url url(text);
      try {
        url.parse_url();
        benchmark::DoNotOptimize(url.host().data());
      } catch (const ztk::done::Url::parse_error&) {
        ++rejected;
      }
    }
  }
  setPerUrlCounters(state, rejected);
}
BENCHMARK(BM_Url);

// Parsing and reading every component, the query entries included.
void BM_UrlAllParts(benchmark::State& state) {
  std::size_t rejected = 0;
  for (auto _ : state) {
    rejected = 0;
    for (const auto& text : signInUrls()) {
      ztk::done::Url url(text);
      try {
        url.parse_url();
        benchmark::DoNotOptimize(url.scheme().data());
        benchmark::DoNotOptimize(url.user_info().data());
        benchmark::DoNotOptimize(url.host().data());
        benchmark::DoNotOptimize(url.port().data());
        benchmark::DoNotOptimize(url.path().data());
        benchmark::DoNotOptimize(url.query().data());
        benchmark::DoNotOptimize(url.fragment().data());
      } catch (const ztk::done::Url::parse_error&) {
        ++rejected;
      }
    }
  }
  setPerUrlCounters(state, rejected);
}
BENCHMARK(BM_UrlAllParts);

// The URI object that the "Url" variable of a Done expression shows.
void BM_GenericUri(benchmark::State& state) {
  std::size_t rejected = 0;
  for (auto _ : state) {
    rejected = 0;
    for (const auto& text : signInUrls()) {
      try {
        ztk::done::GenericUri uri(text);
        benchmark::DoNotOptimize(uri.getHost().data());
      } catch (const ztk::done::Url::parse_error&) {
        ++rejected;
      }
    }
  }
  setPerUrlCounters(state, rejected);
}
BENCHMARK(BM_GenericUri);

void BM_CurlUrlSet(benchmark::State& state) {
  CURLU* handle = curl_url();
  std::size_t rejected = 0;
  for (auto _ : state) {
    rejected = 0;
    for (const auto& text : signInUrls()) {
      CURLUcode rc = curl_url_set(handle, CURLUPART_URL, text.c_str(), 0);
      if (rc != CURLUE_OK) ++rejected;
      benchmark::DoNotOptimize(rc);
    }
  }
  curl_url_cleanup(handle);
  setPerUrlCounters(state, rejected);
}
BENCHMARK(BM_CurlUrlSet);

// The peer's parse followed by reading the eight parts a URL has.
void BM_CurlUrlSetAndParts(benchmark::State& state) {
  static constexpr CURLUPart parts[] = {CURLUPART_SCHEME, CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_HOST,
                                        CURLUPART_PORT,   CURLUPART_PATH, CURLUPART_QUERY,    CURLUPART_FRAGMENT};
  CURLU* handle = curl_url();
  std::size_t rejected = 0;
  for (auto _ : state) {
    rejected = 0;
    for (const auto& text : signInUrls()) {
      if (curl_url_set(handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        ++rejected;
        continue;
      }
      for (CURLUPart part : parts) {
        char* value = nullptr;
        if (curl_url_get(handle, part, &value, 0) == CURLUE_OK) {
          benchmark::DoNotOptimize(value);
          curl_free(value);
        }
      }
    }
  }
  curl_url_cleanup(handle);
  setPerUrlCounters(state, rejected);
}
BENCHMARK(BM_CurlUrlSetAndParts);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const double urls = static_cast<double>(signInUrls().size());
  const int status = ztk::bench::runWithComparisons(argc, argv,
                                                    {
                                                        {"BM_Url", "BM_CurlUrlSetAndParts", 0.5, urls, "ns"},
                                                        {"BM_UrlAllParts", "BM_CurlUrlSetAndParts", 0.5, urls, "ns"},
                                                        {"BM_Url", "BM_CurlUrlSet", 0, urls, "ns"},
                                                        {"BM_GenericUri", "BM_CurlUrlSetAndParts", 0, urls, "ns"},
                                                    });
  curl_global_cleanup();
  return status;
}
