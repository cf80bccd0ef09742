// Large back-end answers through the SDK's own roads against the local back-end.
//
// BM_MillionEmptyObjectsAnswer: a channel list of 1,000,000 elements "[{},{},...]" (3 MB),
// asked through the endpoint client, which refuses it before decoding; then the same text
// decoded as the client did before it bounded answers (JSON, then one record per element),
// the baseline. Counters: the process's peak resident size before, after the client's
// answer and after the baseline decode, in MiB (the peak only grows, so the baseline runs
// last).
//
// BM_ListOneHundredThousandServices: fetchServices() of a Connect whose two content bases
// list 50,000 channels each (about 7 MB in all), while a heartbeat on the main queue records
// the longest time the queue went without running it: the longest stall a host sees.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "Common/CustomLogger.h"
#include "Common/JsonConvert.h"
#include "Common/SharedSettings.h"
#include "Connect/ConnectAccess.h"
#include "Connect/Facade.h"
#include "LocalBackend/LocalBackend.h"
#include "Model/Channel.h"
#include "Model/RecordFields.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Otel/HttpSender.h"
#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/UserDefaults.h"
#include "Services/CDS/ChannelManagerService.h"
#include "Services/Rest/RestBuildSettings.h"

namespace {

using namespace ztk;
using namespace std::chrono_literals;
using platform::MainQueue;

double peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

struct Folder {
  std::filesystem::path path;
  Folder() {
    char pattern[] = "/tmp/ztk_bench_XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The SDK's services over the local back-end, and a Connect over them, without screens.
struct LocalSdk {
  explicit LocalSdk(backend::LocalBackend& backend, const std::filesystem::path& folder)
      : rest(settings, {"Bench/1.0", "ios", "iphone", "bench-device", "bench.app", "1", "en_US", "sdk.bench", "1.0.0"},
             backend.sessionHooks()),
        telemetry(telemetrySettings(folder)),
        client(settings, rest, telemetry),
        sharedSettings(std::make_shared<platform::UserDefaults>(folder / "config")),
        keychain(std::make_shared<platform::FileKeychain>(folder / "keychain"), sharedSettings),
        userStore(keychain),
        contentConfig(client, settings),
        catalogue(client, contentConfig, userStore),
        consents(client, telemetry) {
    connect = detail::ConnectAccess::make(
        std::make_unique<detail::Facade>(detail::FacadeServices{settings,
                                                                rest,
                                                                client,
                                                                userStore,
                                                                contentConfig,
                                                                catalogue,
                                                                consents,
                                                                telemetry,
                                                                std::make_shared<detail::CustomLogger>(nullptr),
                                                                [] { return Json(nullptr); },
                                                                {},
                                                                nullptr,
                                                                nullptr}));
  }
  // Telemetry stays in the process: its exports are accepted and dropped.
  class DiscardingSender final : public platform::otel::HttpSender {
   public:
    platform::otel::HttpResponse post(const platform::otel::HttpRequest&) override { return {200, {}}; }
  };
  static detail::TelemetryService::Settings telemetrySettings(const std::filesystem::path& folder) {
    auto s = detail::TelemetryService::Settings::defaults();
    s.cachesDirectory = folder / "caches";
    s.session = std::make_shared<DiscardingSender>();
    return s;
  }

  detail::RestSettingsService settings;
  detail::RestService rest;
  detail::TelemetryService telemetry;
  detail::RestClient client;
  detail::SharedSettings sharedSettings;
  detail::UserStorePlatformService keychain;
  detail::UserStoreService userStore;
  detail::ContentConfigService contentConfig;
  detail::ChannelManagerService catalogue;
  detail::ConsentsService consents;
  std::unique_ptr<Connect> connect;
};

std::string cds(int index) {
  return backend::LocalBackend::contentBases().at(index).substr(std::string("https://").size());
}

void BM_MillionEmptyObjectsAnswer(benchmark::State& state) {
  MainQueue::shared().bindToCurrentThread();
  Folder folder;
  backend::LocalBackend backend;
  LocalSdk sdk(backend, folder.path);
  std::string text = "[{}";
  for (int i = 1; i < 1'000'000; ++i) text += ",{}";
  text += "]";
  const double before = peakRssMiB();
  double afterClient = 0;
  double afterBaseline = 0;
  std::int64_t refused = 0;
  std::size_t baselineRecords = 0;
  for (auto _ : state) {
    backend.inject({"GET", cds(0), "/api/v10/content", {200, {}, text, "application/json"}});
    bool done = false;
    sdk.client.contentGetChannels(backend::LocalBackend::channelBase(0), nullptr,
                                  [&](detail::RestClient::List<detail::Channel> channels, ErrorPtr error) {
                                    refused = !channels && error ? error->code() : 0;
                                    done = true;
                                  });
    if (!MainQueue::shared().runUntil([&] { return done; }, 60s)) state.SkipWithError("no answer");
    afterClient = peakRssMiB();
    // The road before the bound: the whole text decoded, then a record per element.
    auto json = detail::JsonConvert::deserializeFromData(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    auto records = detail::record::list<detail::Channel>(json ? &*json : nullptr);
    baselineRecords = records ? records->size() : 0;
    afterBaseline = peakRssMiB();
  }
  state.counters["refused_with_code"] = static_cast<double>(refused);
  state.counters["baseline_records"] = static_cast<double>(baselineRecords);
  state.counters["peak_rss_before_MiB"] = before;
  state.counters["peak_rss_after_refusal_MiB"] = afterClient;
  state.counters["peak_rss_after_baseline_decode_MiB"] = afterBaseline;
}
BENCHMARK(BM_MillionEmptyObjectsAnswer)->Iterations(1)->Unit(benchmark::kMillisecond);

Json channelList(int first, int count) {
  Json list = Json::array();
  for (int i = first; i < first + count; ++i) {
    list.push_back({{"ID", "c" + std::to_string(i)},
                    {"Name", "Channel " + std::to_string(i)},
                    {"IsPersonalized", true},
                    {"LoginMetadata", {{"WebViewMode", 2}}}});
  }
  return list;
}

void BM_ListOneHundredThousandServices(benchmark::State& state) {
  MainQueue::shared().bindToCurrentThread();
  Folder folder;
  backend::LocalBackend backend;
  backend.setFixture("channels-cds1", channelList(0, 50'000));
  backend.setFixture("channels-cds2", channelList(50'000, 50'000));
  LocalSdk sdk(backend, folder.path);
  std::size_t listed = 0;
  // The heartbeat: due every millisecond; a longer gap between two beats is time the queue
  // spent on other work. It holds its state itself, and the run ends once it has stopped.
  struct Heartbeat {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    bool listingDone = false;
    bool stopped = false;
  };
  auto heartbeat = std::make_shared<Heartbeat>();
  for (auto _ : state) {
    std::function<void()> beat = [heartbeat, &beat] {
      const auto now = std::chrono::steady_clock::now();
      heartbeat->longest = std::max(heartbeat->longest, now - heartbeat->last);
      heartbeat->last = now;
      if (heartbeat->listingDone) {
        heartbeat->stopped = true;
      } else {
        MainQueue::shared().postDelayed(beat, 1ms);
      }
    };
    MainQueue::shared().postDelayed(beat, 1ms);
    sdk.connect->fetchServices(nullptr, [&](Connect::ServiceList services, ErrorPtr error) {
      listed = error ? 0 : services.size();
      heartbeat->listingDone = true;
    });
    if (!MainQueue::shared().runUntil([&] { return heartbeat->stopped; }, 300s)) state.SkipWithError("no answer");
  }
  const auto longest = heartbeat->longest;
  if (listed != 100'000) state.SkipWithError("not every service was listed");
  state.counters["services"] = static_cast<double>(listed);
  state.counters["longest_main_queue_stall_ms"] = std::chrono::duration<double, std::milli>(longest).count();
}
BENCHMARK(BM_ListOneHundredThousandServices)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
