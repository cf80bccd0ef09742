// Peak memory while a peer sends endless answers, through a session with the REST
// transport's answer limit: the process's peak resident size before any endless answer
// (the baseline), after endless answers one at a time, and after four at once, in MiB.
// Each endless answer must end with the size error, so the peak stays bounded by a small
// multiple of the limit per request in flight, however long the peer would go on.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "LocalBackend/LocalServer.h"
#include "LocalBackend/SocketServer.h"
#include "Platform/Net/UrlSession.h"
#include "Services/Rest/RestService.h"

namespace {

using namespace ztk;

double peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Sends `parallel` requests to `peer` at once and waits until all have failed as too large.
void requests(platform::UrlSession& session, const backend::RawServer& peer, int parallel, bool endless) {
  std::mutex mutex;
  std::condition_variable done;
  int left = parallel;
  std::vector<platform::UrlSessionDataTaskPtr> tasks;
  for (int i = 0; i < parallel; ++i) {
    auto url = *platform::Url::parse(peer.baseUrl() + "/answer");
    tasks.push_back(session.dataTask(platform::UrlRequest(url), [&](std::optional<platform::Bytes> body,
                                                                    platform::HttpUrlResponsePtr, ErrorPtr error) {
      const bool tooLarge = !body && error && error->code() == platform::UrlErrorDataLengthExceedsMaximum;
      if (tooLarge != endless) std::abort();
      std::lock_guard lock(mutex);
      if (--left == 0) done.notify_one();
    }));
  }
  for (auto& task : tasks) task->resume();
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return left == 0; });
}

void run(benchmark::State& state, const std::string& head, const std::string& repeat) {
  backend::RawServer small(backend::RawServer::Behaviour::Reply, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  backend::RawServer endless(backend::RawServer::Behaviour::Endless, head, repeat);
  platform::UrlSessionConfiguration c;
  c.cookies = platform::UrlSessionCookies::none();
  c.maximumAnswerSize = detail::RestService::kMaximumAnswerSize;
  platform::UrlSession session(c);
  requests(session, small, 1, false);  // starts the engine's thread
  const double baseline = peakRssMiB();
  double one = 0;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) requests(session, endless, 1, true);
    one = peakRssMiB();
    for (int i = 0; i < 5; ++i) requests(session, endless, 4, true);
  }
  state.counters["answer_limit_MiB"] = static_cast<double>(c.maximumAnswerSize) / (1 << 20);
  state.counters["baseline_peak_rss_MiB"] = baseline;
  state.counters["peak_rss_1_at_a_time_MiB"] = one;
  state.counters["peak_rss_4_at_once_MiB"] = peakRssMiB();
}

void BM_EndlessAnswer(benchmark::State& state) {
  run(state, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(256 * 1024, 'x'));
}
BENCHMARK(BM_EndlessAnswer)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EndlessGzipOfZeros(benchmark::State& state) {
  const auto gzip = backend::endlessGzipZeros();
  run(state, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n" + gzip.start, gzip.block);
}
BENCHMARK(BM_EndlessGzipOfZeros)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
