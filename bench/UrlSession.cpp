// 1,000 sequential small GET requests over loopback HTTPS: through the URL session, and
// with one bare libcurl easy handle reused in a loop. Reports requests per second for
// both and the session's share of the bare rate.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "LocalBackend/LocalServer.h"
#include "Platform/Net/UrlSession.h"

namespace {

using namespace ztk;
constexpr int kRequests = 1000;

backend::LocalServer& server() {
  static backend::LocalServer* instance = [] {
    auto* s = new backend::LocalServer();
    s->route("/small", [](const backend::RecordedRequest&) {
      backend::ScriptedAnswer a;
      a.body = "ok";
      return a;
    });
    s->start();
    return s;
  }();
  return *instance;
}

double sessionRate() {
  platform::UrlSessionConfiguration c;
  c.cookies = platform::UrlSessionCookies::none();
  c.testHooks.extraTrustedCaPem = server().caCertificatePem();
  platform::UrlSession session(c);
  auto url = *platform::Url::parse(server().baseUrl() + "/small");
  std::mutex mutex;
  std::condition_variable done;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    bool finished = false;
    auto task = session.dataTask(platform::UrlRequest(url), [&](std::optional<platform::Bytes> body,
                                                                 platform::HttpUrlResponsePtr, ErrorPtr error) {
      if (error || !body) std::abort();
      std::lock_guard lock(mutex);
      finished = true;
      done.notify_one();
    });
    task->resume();
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
  }
  return kRequests / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

double bareCurlRate() {
  CURL* easy = curl_easy_init();
  std::string ca = server().caCertificatePem();
  curl_blob blob{ca.data(), ca.size(), CURL_BLOB_COPY};
  std::string url = server().baseUrl() + "/small";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    if (curl_easy_perform(easy) != CURLE_OK) std::abort();
  }
  double rate = kRequests / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curl_easy_cleanup(easy);
  return rate;
}

void BM_SequentialSmallGets(benchmark::State& state) {
  double session = 0, bare = 0;
  for (auto _ : state) {
    session = sessionRate();
    bare = bareCurlRate();
  }
  state.counters["session_requests_per_s"] = session;
  state.counters["bare_curl_requests_per_s"] = bare;
  state.counters["session_to_bare_ratio"] = bare > 0 ? session / bare : 0;
}
BENCHMARK(BM_SequentialSmallGets)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
