#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OtelBridge/OtelGlobalAttributes.h"
#include "OtelBridge/OtelLogRecordExporter.h"
#include "OtelBridge/OtelLogger.h"
#include "OtelBridge/OtelResource.h"
#include "OtelBridge/OtelTracer.h"
#include "Platform/Otel/HttpSender.h"
#include "Services/Telemetry/TelemetryEvent.h"
#include "Services/Telemetry/TelemetryMessage.h"
#include "Services/Telemetry/TelemetrySpan.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The SDK's telemetry front: it builds the trace and log pipelines once (OTLP/HTTP exporters
// to the telemetry endpoint, fan-out, a disk queue in the user's caches folder
// "ztk_otel/signals", batching, the "user.token_id" stamp, the merged resource) and then
// opens spans and records events and messages. Any thread may call it; nothing it does fails
// or raises. Only the part of the access token before its first "|" ever leaves the
// process.
class TelemetryService {
 public:
  // Where the pipelines send and keep their data.
  struct Settings {
    // The endpoint's base URL without a trailing slash; the build setting by default.
    std::string baseUrl;
    // The caches directory; none: the host application's folder in the user's caches
    // directory ($XDG_CACHE_HOME when it holds an absolute path, else ~/.cache; see
    // Platform/Store/HostApplication.h).
    std::optional<std::filesystem::path> cachesDirectory;
    // Sends the OTLP requests; null: the exporters' own default sender.
    std::shared_ptr<platform::otel::HttpSender> session;
    // More exporters of the fan-out, after the OTLP exporter.
    std::vector<std::shared_ptr<OtelSpanExporter>> extraSpanExporters;
    std::vector<std::shared_ptr<OtelLogRecordExporter>> extraLogExporters;
    // The one deadline of a flush, for both pipelines together.
    std::chrono::milliseconds flushTimeout{30000};
    // Where the resource's device facts are read.
    platform::otel::MachineFacts machine = platform::otel::MachineFacts::system();

    static Settings defaults();
  };

  // Answers the current access token, or none without one. Called at every span start and
  // record emit, on the calling thread.
  using AccessTokenSource = std::function<std::optional<std::string>()>;

  // The instance of the process, built with its pipelines on the first call.
  static TelemetryService& shared();

  explicit TelemetryService(Settings settings);
  TelemetryService(const TelemetryService&) = delete;
  TelemetryService& operator=(const TelemetryService&) = delete;

  // Where "user.token_id" comes from; until one is set, no token is ever found.
  void setAccessTokenSource(AccessTokenSource source);

  TelemetrySpanPtr createSpan(const std::string& name, const Json& attributes, const TelemetrySpanPtr& parentSpan);
  TelemetrySpanPtr createSpan(const std::string& name, const Json& attributes);
  TelemetrySpanPtr createSpan(const std::string& name);
  // The context is not used: a root span as createSpan(name, attributes).
  TelemetrySpanPtr createSpanWithTraceContext(const std::string& name, const Json& attributes,
                                              const Json& traceContext);

  // On the span while it records; otherwise (no span, or ended) as an event log record.
  void logEvent(const TelemetryEvent& event, const TelemetrySpanPtr& span);
  void logEvent(const TelemetryEvent& event);
  void logMessage(const TelemetryMessage& message, const TelemetrySpanPtr& span);
  void logMessage(const TelemetryMessage& message);

  static OtelSeverity severityForLevel(std::int64_t level);

  // Asks both pipelines to export what they hold now, both at once, and returns when they are
  // done or the flush time-out has passed; results are ignored.
  void flush();

  std::optional<Json> traceContext() const { return std::nullopt; }
  TelemetrySpanPtr currentSpan() const { return nullptr; }

  // The attributes stamped on every span and record: none before the first access token,
  // then {"user.token_id": the token's part before the first "|", or ""}.
  std::shared_ptr<const OtelAttributes> globalAttributes();

  // The caches directory's "ztk_otel/signals", created when missing; none, logged, when it
  // cannot be had.
  static std::optional<std::filesystem::path> createPersistenceFolder(
      const std::optional<std::filesystem::path>& cachesDirectory);
  // The resource of both pipelines, with the device facts of `machine`: "device.model.name"
  // and "device.model.identifier" are the hardware name, "device.manufacturer" the maker that
  // the firmware names, else UnknownManufacturer.
  static OtelResource makeResource(const platform::otel::MachineFacts& machine);
  static constexpr const char* UnknownManufacturer = "unknown";

 private:
  std::chrono::milliseconds flushTimeout_;
  std::mutex mutex_;
  AccessTokenSource accessTokenSource_;
  std::optional<std::string> cachedAccessToken_;
  std::shared_ptr<const OtelAttributes> cachedAttributes_;

  std::shared_ptr<OtelTracer> tracer_;
  std::shared_ptr<OtelGlobalAttributesSpanAppender> spanProcessor_;
  std::shared_ptr<OtelLogger> logger_;
  std::shared_ptr<OtelGlobalAttributesLogRecordAppender> logProcessor_;
};

}  // namespace ztk::detail
