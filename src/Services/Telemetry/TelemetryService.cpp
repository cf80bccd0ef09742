#include "Services/Telemetry/TelemetryService.h"

#include <cstdlib>
#include <future>

#include "OtelBridge/OtelPersistence.h"
#include "Platform/Log/Log.h"
#include "Platform/Store/HostApplication.h"
#include "Platform/Store/PrivateDirectory.h"
#include "Services/Rest/RestBuildSettings.h"
#include "Services/Rest/RestSettingsService.h"
#include "ZandrelTetherKit/Errors.h"
#include "ZandrelTetherKit/Version.h"

namespace ztk::detail {

namespace {

constexpr const char* ScopeVersion = "semver:1.0.0";
constexpr const char* LoggerScopeName = "ZandrelTetherKit";
constexpr const char* SdkBundleName = "ZandrelTetherKit";

// The host application's own caches directory: the queue of one application is not sent by
// another.
std::optional<std::filesystem::path> userCachesDirectory(std::string& error) {
  auto caches = platform::applicationCacheDirectory();
  if (!caches.empty()) return caches;
  error = "neither XDG_CACHE_HOME nor HOME names an absolute directory";
  return std::nullopt;
}

// A record's date as the export format carries it (nanoseconds since 1970 in 64 bits); none
// for dates outside that range, such as the no-date value that an unreadable date text
// gives, so that the pipeline takes the current time instead of a wrapped one.
std::optional<OtelDate> exportableDate(const std::optional<TelemetryEvent::Date>& date) {
  if (!date) return std::nullopt;
  using namespace std::chrono;
  const auto micros = date->time_since_epoch().count();
  if (micros < 0 || micros > duration_cast<microseconds>(nanoseconds::max()).count()) return std::nullopt;
  return OtelDate(duration_cast<OtelDate::duration>(date->time_since_epoch()));
}

}  // namespace

TelemetryService::Settings TelemetryService::Settings::defaults() {
  Settings settings;
  settings.baseUrl = ztk::detail::settings::telemetryBaseUrl;
  return settings;
}

TelemetryService& TelemetryService::shared() {
  // Never destroyed: the pipelines' worker threads run for the life of the process.
  static TelemetryService* instance = [] {
    auto* service = new TelemetryService(Settings::defaults());
    // "user.token_id" follows the user's access token in the REST settings.
    service->setAccessTokenSource([]() -> std::optional<std::string> {
      auto tokens = RestSettingsService::shared().userTokens();
      return tokens ? tokens->AccessToken() : std::nullopt;
    });
    return service;
  }();
  return *instance;
}

std::optional<std::filesystem::path> TelemetryService::createPersistenceFolder(
    const std::optional<std::filesystem::path>& cachesDirectory) {
  std::string reason;
  auto caches = cachesDirectory ? cachesDirectory : userCachesDirectory(reason);
  std::error_code ec;
  if (caches) {
    std::filesystem::create_directories(*caches, ec);
    if (ec || !std::filesystem::is_directory(*caches, ec)) {
      reason = ec ? ec.message() : "not a directory";
      caches.reset();
    }
  }
  if (!caches) {
    ZTK_LOG_ERROR("error getting caches directory: {}", reason);
    return std::nullopt;
  }
  // The queue holds the user's activity: a folder of the user's own that only they may
  // enter, never reached through a link (the keychain folder's checks). Without one,
  // telemetry goes on in memory.
  auto folder = std::filesystem::absolute(*caches / "ztk_otel" / "signals", ec);
  std::string why = ec ? ec.message() : std::string();
  if (ec || !platform::PrivateDirectory::open(folder, &why)) {
    ZTK_LOG_ERROR("error creating persistence directory: {}", why);
    return std::nullopt;
  }
  return folder;
}

OtelResource TelemetryService::makeResource(const platform::otel::MachineFacts& machine) {
  OtelResource detected = OtelDefaultResources(machine).get();
  OtelAttributes found = detected.attributes();
  std::optional<std::string> machineName = machine.machineName ? machine.machineName() : std::nullopt;
  OtelAttributes attributes{{OtelResourceAttributes::deviceManufacturer(),
                             OtelAttributeValue::string(machine.vendor().value_or(UnknownManufacturer))},
                            {OtelResourceAttributes::deviceModelName(), OtelAttributeValue::string(machineName)},
                            {OtelResourceAttributes::serviceName(), OtelAttributeValue::string(SdkBundleName)},
                            {OtelResourceAttributes::serviceVersion(), OtelAttributeValue::string(ZTK_VERSION_STRING)},
                            {"app.id", OtelAttributeValue::string(OtelApplicationDataSource().identifier())}};
  if (auto it = found.find(OtelResourceAttributes::serviceName()); it != found.end())
    attributes.emplace("app.name", it->second);
  if (auto it = found.find(OtelResourceAttributes::serviceVersion()); it != found.end())
    attributes.emplace("app.version", it->second);
  return detected.merging(OtelResource::resource(attributes));
}

TelemetryService::TelemetryService(Settings settings) : flushTimeout_(settings.flushTimeout) {
  auto supplier = [this] { return globalAttributes(); };
  auto folder = createPersistenceFolder(settings.cachesDirectory);
  OtelResource resource = makeResource(settings.machine);
  auto always = [] { return true; };

  // Traces.
  std::vector<std::shared_ptr<OtelSpanExporter>> spanExporters{
      OtelOtlpHttpTraceExporter::exporter(settings.baseUrl + "/v1/traces", settings.session)};
  spanExporters.insert(spanExporters.end(), settings.extraSpanExporters.begin(), settings.extraSpanExporters.end());
  std::shared_ptr<OtelSpanExporter> spanExporter = OtelMultiSpanExporter::multiSpanExporter(spanExporters);
  if (folder) {
    ErrorPtr error;
    if (auto decorated = OtelPersistenceSpanExporterDecorator::exporter(
            *spanExporter, folder, always, &OtelPersistencePerformancePreset::defaultPreset(), &error)) {
      spanExporter = decorated;
    }
  }
  spanProcessor_ =
      OtelGlobalAttributesSpanAppender::processor(*OtelBatchSpanProcessor::processor(*spanExporter), supplier);
  tracer_ = OtelTracerProviderBuilder::builder()
                .withResource(resource)
                .addSpanProcessor(*spanProcessor_)
                .build()
                ->get(ErrorDomain, std::string(ScopeVersion));

  // Logs.
  std::vector<std::shared_ptr<OtelLogRecordExporter>> logExporters{
      OtelOtlpHttpLogExporter::exporter(settings.baseUrl + "/v1/logs", settings.session)};
  logExporters.insert(logExporters.end(), settings.extraLogExporters.begin(), settings.extraLogExporters.end());
  std::shared_ptr<OtelLogRecordExporter> logExporter = OtelMultiLogRecordExporter::multiLogRecordExporter(logExporters);
  if (folder) {
    ErrorPtr error;
    if (auto decorated = OtelPersistenceLogExporterDecorator::exporter(
            *logExporter, folder, always, &OtelPersistencePerformancePreset::defaultPreset(), &error)) {
      logExporter = decorated;
    }
  }
  auto batch = OtelBatchLogRecordProcessor::processor(*logExporter);
  logProcessor_ = std::make_shared<OtelGlobalAttributesLogRecordAppender>(*batch->logRecordProcessor(), supplier);
  logger_ = OtelLoggerProviderBuilder::builder()
                .withResource(resource)
                .withProcessors({logProcessor_})
                .build()
                ->loggerBuilderWithInstrumentationScopeName(LoggerScopeName)
                .setInstrumentationVersion(ScopeVersion)
                .setEventDomain(OtelSemanticAttributes::OtelEventDomainValues::device().description())
                .build();
}

void TelemetryService::setAccessTokenSource(AccessTokenSource source) {
  std::lock_guard lock(mutex_);
  accessTokenSource_ = std::move(source);
}

std::shared_ptr<const OtelAttributes> TelemetryService::globalAttributes() {
  AccessTokenSource source;
  {
    std::lock_guard lock(mutex_);
    source = accessTokenSource_;
  }
  // The source is asked outside the lock: it takes locks of its own.
  std::optional<std::string> token = source ? source() : std::nullopt;
  std::lock_guard lock(mutex_);
  if (token == cachedAccessToken_) return cachedAttributes_;
  std::string tokenId;
  if (token) {
    if (auto bar = token->find('|'); bar != std::string::npos) tokenId = token->substr(0, bar);
  }
  cachedAccessToken_ = std::move(token);
  cachedAttributes_ =
      std::make_shared<const OtelAttributes>(OtelAttributes{{"user.token_id", OtelAttributeValue::string(tokenId)}});
  return cachedAttributes_;
}

TelemetrySpanPtr TelemetryService::createSpan(const std::string& name, const Json& attributes,
                                              const TelemetrySpanPtr& parentSpan) {
  OtelSpanBuilder builder = tracer_->spanBuilder(name);
  if (parentSpan)
    builder.setParent(*parentSpan->span());
  else
    builder.setNoParent();
  for (const auto& [key, value] : genericAttributesFromJson(attributes)) builder.setAttribute(key, value);
  return std::make_shared<TelemetrySpan>(builder.startSpan());
}

TelemetrySpanPtr TelemetryService::createSpan(const std::string& name, const Json& attributes) {
  return createSpan(name, attributes, nullptr);
}

TelemetrySpanPtr TelemetryService::createSpan(const std::string& name) {
  return createSpan(name, Json(nullptr), nullptr);
}

TelemetrySpanPtr TelemetryService::createSpanWithTraceContext(const std::string& name, const Json& attributes,
                                                              const Json&) {
  return createSpan(name, attributes, nullptr);
}

void TelemetryService::logEvent(const TelemetryEvent& event, const TelemetrySpanPtr& span) {
  if (span && span->span()->isRecording()) {
    std::optional<OtelGenericAttributes> attributes;
    if (event.Attributes) attributes = genericAttributesFromJson(*event.Attributes);
    span->span()->addGenericEvent(event.Name.value_or(std::string()), attributes, exportableDate(event.Timestamp));
    return;
  }
  logEvent(event);
}

void TelemetryService::logEvent(const TelemetryEvent& event) {
  std::string name = event.Name.value_or(std::string());
  OtelEventBuilder builder = logger_->eventBuilderWithName(name);
  if (event.Attributes) builder.setGenericAttributes(genericAttributesFromJson(*event.Attributes));
  if (auto date = exportableDate(event.Timestamp)) builder.setTimestamp(*date);
  builder.setAttributes({{"event.name", OtelAttributeValue::string(name)}});
  builder.emit();
}

void TelemetryService::logMessage(const TelemetryMessage& message, const TelemetrySpanPtr& span) {
  OtelLogRecordBuilder builder = logger_->logRecordBuilder();
  builder.setBody(OtelAttributeValue::string(message.Message));
  if (message.Attributes) builder.setGenericAttributes(genericAttributesFromJson(*message.Attributes));
  if (auto date = exportableDate(message.Timestamp)) builder.setTimestamp(*date);
  builder.setSeverity(severityForLevel(message.Level));
  if (span && span->span()) builder.setSpanContext(span->span()->context());
  builder.emit();
}

void TelemetryService::logMessage(const TelemetryMessage& message) { logMessage(message, currentSpan()); }

OtelSeverity TelemetryService::severityForLevel(std::int64_t level) {
  switch (level) {
    case 0:
      return OtelSeverity::trace();
    case 1:
      return OtelSeverity::debug();
    case 2:
      return OtelSeverity::info();
    case 3:
      return OtelSeverity::warn();
    case 4:
      return OtelSeverity::error();
    case 5:
      return OtelSeverity::fatal();
    default:
      return OtelSeverity::info();
  }
}

void TelemetryService::flush() {
  auto deadline = std::chrono::steady_clock::now() + flushTimeout_;
  auto flushUntilDeadline = [deadline](const auto& processor) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    processor->forceFlush(std::max(left, std::chrono::milliseconds::zero()));
  };
  auto spans = spanProcessor_->OtelSpanProcessor::processor();
  auto logs = logProcessor_->logRecordProcessor();
  // Both signals at once, so that a slow receiver for one leaves the other its share of the
  // time.
  std::future<void> logsFlushed;
  try {
    logsFlushed = std::async(std::launch::async, [&] { flushUntilDeadline(logs); });
  } catch (const std::system_error&) {
    flushUntilDeadline(logs);
  }
  flushUntilDeadline(spans);
  if (logsFlushed.valid()) logsFlushed.wait();
}

}  // namespace ztk::detail
