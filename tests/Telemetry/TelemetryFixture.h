#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Otel/OtlpReceiver.h"
#include "Platform/Bundle/HostBundle.h"
#include "Services/Telemetry/TelemetryService.h"
#include "Telemetry/Recorders.h"

// A telemetry front over a local OTLP receiver and recording exporters, with its caches in
// a fresh folder and an access token the test sets.
class TelemetryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ztk_telemetry_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // A machine of the test's own: its hardware name and a firmware folder that names a maker.
    std::filesystem::create_directories(folder_ / "firmware");
    std::ofstream(folder_ / "firmware" / "sys_vendor") << "Fixture Maker\n";
    machine_ = {[] { return std::optional<std::string>("fixture-arch"); }, folder_ / "firmware"};
    ztk::platform::HostBundle::shared().setInfoDictionary({{"CFBundleName", "HostApp"},
                                                           {"CFBundleShortVersionString", "1.2"},
                                                           {"CFBundleVersion", "45"},
                                                           {"CFBundleIdentifier", "com.example.host"}});
  }
  void TearDown() override {
    service_.reset();
    ztk::platform::HostBundle::shared().setInfoDictionary(nullptr);
    std::filesystem::remove_all(folder_);
  }

  ztk::detail::TelemetryService& start(std::optional<std::filesystem::path> caches = std::nullopt,
                                       std::shared_ptr<ztk::platform::otel::HttpSender> session = nullptr,
                                       std::optional<std::chrono::milliseconds> flushTimeout = std::nullopt) {
    auto settings = ztk::detail::TelemetryService::Settings::defaults();
    if (flushTimeout) settings.flushTimeout = *flushTimeout;
    settings.baseUrl = receiver_.url("");
    settings.cachesDirectory = caches ? *caches : folder_ / "caches";
    settings.session = std::move(session);
    settings.machine = machine_;
    settings.extraSpanExporters = {ztk::detail::OtelSpanExporter::exporterWithImpl(spans_)};
    settings.extraLogExporters = {ztk::detail::OtelLogRecordExporter::exporterWithImpl(logs_)};
    service_ = std::make_unique<ztk::detail::TelemetryService>(std::move(settings));
    service_->setAccessTokenSource([this] {
      std::lock_guard lock(tokenMutex_);
      return token_;
    });
    return *service_;
  }

  void setToken(std::optional<std::string> token) {
    std::lock_guard lock(tokenMutex_);
    token_ = std::move(token);
  }

  std::vector<ztk::detail::OtelSpanData> exportedSpans() {
    service_->flush();
    return spans_->spans();
  }
  std::vector<ztk::detail::OtelReadableLogRecord> exportedLogs() {
    service_->flush();
    return logs_->records();
  }

  std::filesystem::path folder_;
  ztk::platform::otel::MachineFacts machine_;
  OtlpReceiver receiver_;
  std::shared_ptr<RecordingSpanExporter> spans_ = std::make_shared<RecordingSpanExporter>();
  std::shared_ptr<RecordingLogExporter> logs_ = std::make_shared<RecordingLogExporter>();
  std::unique_ptr<ztk::detail::TelemetryService> service_;
  std::mutex tokenMutex_;
  std::optional<std::string> token_;
};

// The text of an attribute, or "<absent>".
template <class Map>
std::string attributeText(const Map& attributes, const std::string& key) {
  auto it = attributes.find(key);
  return it == attributes.end() ? std::string("<absent>") : it->second.description();
}
