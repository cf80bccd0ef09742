// Small GET requests over loopback, plain HTTP and HTTPS, through the URL session and
// through bare libcurl in the same run:
// - sequential: one request at a time, the caller waiting for each answer, against one
//   bare easy handle reused in a loop;
// - chained: one request at a time, each started from the previous one's completion,
//   against the same bare loop;
// - 8 streams: eight chains of requests at once, each starting its next request from the
//   previous one's completion, against one bare multi handle driving eight easy handles.
// The session runs twice: with completions on its delegate queue (the default) and with
// completions on the engine's thread (for consumers that only hand the answer on). Rounds
// alternate between the contenders, each round starting with the next one; each figure is
// the median round, in microseconds per request, with its ratio to the bare figure (the
// goal: at most 1.25), printed at the end as one line per comparison. Connections are
// counted at the server, as the distinct client ports of one contender's requests. Both
// sides trust the same CAs and offer the same content encodings. On a loaded machine
// figures move between runs: compare the ratios of one run, and the medians of several.
// The bare sequential loop moves most: its two threads (the client and the server's) are
// woken on one processor for part of a run and on two for the rest, and on a virtual
// machine a wake-up on another processor takes about 8 us longer. The waiting caller is
// always woken on another processor than the engine's, so its figure moves less.
#include "Platform/Net/UrlSession.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "LocalBackend/LocalServer.h"

namespace {

using namespace ztk;
using Clock = std::chrono::steady_clock;

constexpr int kSequential = 500;
constexpr int kStreams = 8;
constexpr int kPerStream = 501;
// Short rounds, many of them: a round that a busy machine stalls is one the median drops.
constexpr int kRounds = 9;
constexpr double kTargetRatio = 1.25;

backend::LocalServer& server(bool tls) {
  auto make = [](bool secure) {
    auto* s = new backend::LocalServer(backend::LocalServer::Options{.tls = secure});
    s->route("/small", [](const backend::RecordedRequest&) {
      backend::ScriptedAnswer a;
      a.body = "ok";
      return a;
    });
    s->start();
    return s;
  };
  static backend::LocalServer* https = make(true);
  static backend::LocalServer* http = make(false);
  return tls ? *https : *http;
}

std::string smallUrl(bool tls) { return server(tls).baseUrl() + "/small"; }

// The comparison lines printed after the benchmarks' own table.
std::vector<std::string>& summary() {
  static std::vector<std::string> lines;
  return lines;
}

// One contender's figure: microseconds per request and connections opened.
struct Figure {
  double microsPerRequest = 0;
  std::size_t connections = 0;
};

std::size_t connectionsSince(bool tls) {
  std::set<int> ports;
  for (const auto& r : server(tls).requests()) ports.insert(r.remotePort);
  return ports.size();
}

template <class Body>
Figure measure(bool tls, int requests, Body body) {
  server(tls).clearRequests();
  auto start = Clock::now();
  body();
  double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / requests;
  if (server(tls).requests().size() != static_cast<std::size_t>(requests)) std::abort();
  return {micros, connectionsSince(tls)};
}

platform::UrlSessionConfiguration sessionConfiguration(bool tls, bool onEngine) {
  platform::UrlSessionConfiguration c;
  c.cookies = platform::UrlSessionCookies::none();
  if (tls) c.testHooks.extraTrustedCaPem = server(true).caCertificatePem();
  c.deliverOnEngineThread = onEngine;
  return c;
}

// Completions counted under a lock; the caller waits for a number of them. The count is
// told after the lock is let go, so that the woken caller does not wake only to wait for it.
struct Waiter {
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;
  void add() {
    {
      std::lock_guard lock(mutex);
      ++done;
    }
    changed.notify_one();
  }
  void waitFor(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return done >= count; });
  }
};

void check(const std::optional<platform::Bytes>& body, const ErrorPtr& error) {
  if (error || !body || *body != "ok") {
    std::fprintf(stderr, "request failed: %s\n", error ? error->localizedDescription().c_str() : "wrong body");
    std::abort();
  }
}

Figure sessionSequential(platform::UrlSession& session, bool tls) {
  auto url = *platform::Url::parse(smallUrl(tls));
  return measure(tls, kSequential, [&] {
    Waiter waiter;
    for (int i = 0; i < kSequential; ++i) {
      session
          .dataTask(platform::UrlRequest(url),
                    [&](std::optional<platform::Bytes> body, platform::HttpUrlResponsePtr, ErrorPtr error) {
                      check(body, error);
                      waiter.add();
                    })
          ->resume();
      waiter.waitFor(i + 1);
    }
  });
}

// `streams` chains of `perStream` requests each; each chain starts its next request from the
// completion of the one before.
Figure sessionChains(platform::UrlSession& session, bool tls, int streams, int perStream) {
  auto url = *platform::Url::parse(smallUrl(tls));
  return measure(tls, streams * perStream, [&] {
    Waiter waiter;
    std::function<void(int)> next = [&](int left) {
      session
          .dataTask(platform::UrlRequest(url),
                    [&, left](std::optional<platform::Bytes> body, platform::HttpUrlResponsePtr, ErrorPtr error) {
                      check(body, error);
                      if (left > 1) {
                        next(left - 1);
                      } else {
                        waiter.add();
                      }
                    })
          ->resume();
    };
    for (int s = 0; s < streams; ++s) next(perStream);
    waiter.waitFor(streams);
  });
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// What the session trusts: the system's CAs and the test CA, so that both sides do the same
// TLS work (a reused connection's settings are compared with the new request's).
const std::string& trustedCas() {
  static const std::string cas = [] {
    const char* path = curl_version_info(CURLVERSION_NOW)->cainfo;
    std::ifstream file(path ? path : "/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str() + "\n" + server(true).caCertificatePem() + "\n";
  }();
  return cas;
}

CURL* bareHandle(bool tls, const std::string& url, const std::string& ca) {
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  if (tls) {
    curl_blob blob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // as the session's handles
  // The session offers every encoding libcurl decodes, and the server then compresses its
  // answers: the bare handle offers the same, so that the server does the same work.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  return easy;
}

Figure bareSequential(bool tls) {
  const std::string url = smallUrl(tls), ca = trustedCas();
  CURL* easy = bareHandle(tls, url, ca);
  auto figure = measure(tls, kSequential, [&] {
    for (int i = 0; i < kSequential; ++i) {
      if (curl_easy_perform(easy) != CURLE_OK) std::abort();
    }
  });
  curl_easy_cleanup(easy);
  return figure;
}

Figure bareStreams(bool tls) {
  const std::string url = smallUrl(tls), ca = trustedCas();
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> handles;
  std::vector<int> left(kStreams, kPerStream);
  for (int s = 0; s < kStreams; ++s) {
    handles.push_back(bareHandle(tls, url, ca));
    curl_easy_setopt(handles.back(), CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<std::intptr_t>(s)));
  }
  auto figure = measure(tls, kStreams * kPerStream, [&] {
    for (CURL* easy : handles) curl_multi_add_handle(multi, easy);
    int running = kStreams;
    while (running > 0) {
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE || message->data.result != CURLE_OK) std::abort();
        CURL* easy = message->easy_handle;
        void* stream = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &stream);
        curl_multi_remove_handle(multi, easy);
        if (--left[static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(stream))] > 0) {
          curl_multi_add_handle(multi, easy);
          ++running;
        }
      }
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  });
  for (CURL* easy : handles) curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  return figure;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs the contenders in alternating rounds and reports their median figures.
void report(benchmark::State& state, const char* comparison, bool tls, const std::function<Figure()>& bare,
            const std::function<Figure(platform::UrlSession&)>& viaSession) {
  platform::UrlSession onQueue(sessionConfiguration(tls, false));
  platform::UrlSession onEngine(sessionConfiguration(tls, true));
  std::vector<double> bareTimes, queueTimes, engineTimes;
  Figure firstBare, firstQueue, firstEngine;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      // Each round starts with another contender: the one that runs after another kind of
      // contender (the bare loop keeps one thread busy, the session three) starts on
      // processors that have gone idle, and no contender should always be that one.
      Figure b, q, e;
      const std::function<void()> runs[] = {[&] { b = bare(); }, [&] { q = viaSession(onQueue); },
                                            [&] { e = viaSession(onEngine); }};
      for (int i = 0; i < 3; ++i) runs[(round + i) % 3]();
      if (round == 0) firstBare = b, firstQueue = q, firstEngine = e;
      bareTimes.push_back(b.microsPerRequest);
      queueTimes.push_back(q.microsPerRequest);
      engineTimes.push_back(e.microsPerRequest);
    }
  }
  const double bareUs = median(bareTimes), queueUs = median(queueTimes), engineUs = median(engineTimes);
  state.counters["bare_us"] = bareUs;
  state.counters["session_queue_us"] = queueUs;
  state.counters["session_engine_us"] = engineUs;
  state.counters["queue_to_bare"] = queueUs / bareUs;
  state.counters["engine_to_bare"] = engineUs / bareUs;
  // Connections opened in the first round, by a fresh handle or session.
  state.counters["bare_connections"] = static_cast<double>(firstBare.connections);
  state.counters["session_queue_connections"] = static_cast<double>(firstQueue.connections);
  state.counters["session_engine_connections"] = static_cast<double>(firstEngine.connections);
  const std::string name = std::string(comparison) + " (" + (tls ? "https" : "http") + ")";
  for (auto [who, us] :
       {std::pair{"session (delegate queue)", queueUs}, std::pair{"session (engine thread)", engineUs}}) {
    char line[256];
    std::snprintf(line, sizeof(line), "%s %s %.1f us vs bare libcurl %.1f us: ratio %.2f (target <= %.2f, %s)",
                  name.c_str(), who, us, bareUs, us / bareUs, kTargetRatio,
                  us / bareUs <= kTargetRatio ? "met" : "not met");
    summary().push_back(line);
  }
}

void BM_Sequential(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  state.SetLabel(tls ? "https" : "http");
  report(
      state, "sequential, waiting caller", tls, [tls] { return bareSequential(tls); },
      [tls](platform::UrlSession& s) { return sessionSequential(s, tls); });
}
BENCHMARK(BM_Sequential)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Chained(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  state.SetLabel(tls ? "https" : "http");
  report(
      state, "sequential, chained", tls, [tls] { return bareSequential(tls); },
      [tls](platform::UrlSession& s) { return sessionChains(s, tls, 1, kSequential); });
}
BENCHMARK(BM_Chained)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EightStreams(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  state.SetLabel(tls ? "https" : "http");
  report(
      state, "8 streams", tls, [tls] { return bareStreams(tls); },
      [tls](platform::UrlSession& s) { return sessionChains(s, tls, kStreams, kPerStream); });
}
BENCHMARK(BM_EightStreams)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& line : summary()) std::printf("%s\n", line.c_str());
  return 0;
}
