// The remembered-form check that a pull makes on the main queue for every login it reports
// invalid (UserStoreService::hasChannelWebViewInputFieldsInfo), beside the check it replaced:
// reading the setting (and so the keychain item's secret) to see whether it is there. Over the
// file store always; over the Secret Service only inside a private session bus, never the
// user's own keyring:
//   sh tests/Store/private-secret-service.sh build/bench/ztk_bench_RememberedFields
// Figures are wall-clock time, what the main queue waits.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Common/SharedSettings.h"
#include "Platform/Store/FileKeychain.h"
#include "Platform/Store/SecretServiceKeychain.h"
#include "RatioReporter.h"
#include "Services/Settings/UserStoreService.h"

namespace {

namespace fs = std::filesystem;
using namespace ztk;

constexpr int Channels = 20;

fs::path scratch() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "ztk-bench-remembered-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()) ? pattern : std::string());
  }();
  return path;
}

std::shared_ptr<detail::WebViewInputElementsData> fields() {
  auto data = std::make_shared<detail::WebViewInputElementsData>();
  data->InputElements.emplace();
  for (const char* name : {"email", "password"}) {
    auto field = std::make_shared<detail::WebViewFormFieldData>();
    field->ID = std::string(name) + "-id";
    field->Name = name;
    field->Value = std::string(name) == "email" ? "me@example.org" : "hunter2";
    field->Type = std::string(name) == "email" ? "text" : "password";
    data->InputElements->push_back(field);
  }
  return data;
}

// A user store over one back end, with fields remembered for half of the channels.
struct Store {
  explicit Store(std::shared_ptr<platform::KeychainPort> keychain)
      : settings(std::make_shared<platform::UserDefaults>(scratch() / "defaults")),
        platform(std::move(keychain), settings),
        store(platform) {
    store.reset();
    for (int i = 0; i < Channels; i += 2)
      store.setChannelWebViewInputFieldsInfo("channel-" + std::to_string(i), fields());
  }
  ~Store() { store.reset(); }

  detail::SharedSettings settings;
  detail::UserStorePlatformService platform;
  detail::UserStoreService store;
};

std::unique_ptr<Store> fileStore() {
  return std::make_unique<Store>(std::make_shared<platform::FileKeychain>(scratch() / "file"));
}

std::unique_ptr<Store> secretServiceStore(benchmark::State& state) {
  if (!std::getenv("ZTK_TEST_PRIVATE_SECRET_SERVICE") || !platform::SecretServiceKeychain::available()) {
    state.SkipWithError("the Secret Service only in a private session bus (tests/Store/private-secret-service.sh)");
    return nullptr;
  }
  return std::make_unique<Store>(
      std::make_shared<platform::SecretServiceKeychain>(scratch() / "lock", "com.example.bench"));
}

// Ours: the check as the store makes it.
void check(benchmark::State& state, Store& store) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.store.hasChannelWebViewInputFieldsInfo("channel-" + std::to_string(i++ % Channels)));
  }
  state.SetItemsProcessed(state.iterations());
}

// The baseline: whether the setting reads as present, as the check did before.
void readSetting(benchmark::State& state, Store& store) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.platform
                                 .getServiceSetting(detail::UserStoreService::StorageScope,
                                                    detail::UserStoreService::SharedServiceID,
                                                    std::string(detail::UserStoreService::InputFieldsKeyPrefix) +
                                                        "channel-" + std::to_string(i++ % Channels))
                                 .has_value());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FileCheck(benchmark::State& state) { check(state, *fileStore()); }
void BM_FileReadSetting(benchmark::State& state) { readSetting(state, *fileStore()); }
void BM_SecretServiceCheck(benchmark::State& state) {
  if (auto store = secretServiceStore(state)) check(state, *store);
}
void BM_SecretServiceReadSetting(benchmark::State& state) {
  if (auto store = secretServiceStore(state)) readSetting(state, *store);
}
BENCHMARK(BM_FileCheck)->UseRealTime();
BENCHMARK(BM_FileReadSetting)->UseRealTime();
BENCHMARK(BM_SecretServiceCheck)->UseRealTime();
BENCHMARK(BM_SecretServiceReadSetting)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int status = ztk::bench::runWithComparisons(
      argc, argv,
      {{"BM_FileCheck/real_time", "BM_FileReadSetting/real_time", 1.0, 1, "us", 0, true},
       {"BM_SecretServiceCheck/real_time", "BM_SecretServiceReadSetting/real_time", 0.5, 1, "us", 0, true}});
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  return status;
}
