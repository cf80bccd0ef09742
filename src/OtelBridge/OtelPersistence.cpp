#include "OtelBridge/OtelPersistence.h"

namespace ztk::detail {

namespace {

void fail(ErrorPtr* error, std::int64_t code, const std::string& text) {
  if (error) *error = Error::make(OtelPersistenceErrorDomain, code, {{LocalizedDescriptionKey, text}});
}

std::function<bool()> conditionOrAlways(std::function<bool()> condition) {
  if (!condition) return [] { return true; };
  return condition;
}

const platform::otel::PersistencePreset& presetOrDefault(const OtelPersistencePerformancePreset* preset) {
  return (preset ? *preset : OtelPersistencePerformancePreset::defaultPreset()).value();
}

}  // namespace

const OtelPersistencePerformancePreset& OtelPersistencePerformancePreset::defaultPreset() {
  static const OtelPersistencePerformancePreset preset(platform::otel::PersistencePreset::defaultPreset());
  return preset;
}
const OtelPersistencePerformancePreset& OtelPersistencePerformancePreset::lowRuntimeImpact() {
  static const OtelPersistencePerformancePreset preset(platform::otel::PersistencePreset::lowRuntimeImpact());
  return preset;
}
const OtelPersistencePerformancePreset& OtelPersistencePerformancePreset::instantDataDelivery() {
  static const OtelPersistencePerformancePreset preset(platform::otel::PersistencePreset::instantDataDelivery());
  return preset;
}

std::shared_ptr<OtelPersistenceSpanExporterDecorator> OtelPersistenceSpanExporterDecorator::exporter(
    const OtelSpanExporter& exporter, const std::optional<std::filesystem::path>& storageURL,
    std::function<bool()> exportCondition, const OtelPersistencePerformancePreset* performancePreset, ErrorPtr* error) {
  if (!storageURL) {
    fail(error, 1, "no storage folder");
    return nullptr;
  }
  std::string reason;
  auto made = platform::otel::PersistentSpanExporter::create(exporter.spanExporter(), *storageURL,
                                                             conditionOrAlways(std::move(exportCondition)),
                                                             presetOrDefault(performancePreset), &reason);
  if (!made) {
    fail(error, 2, reason);
    return nullptr;
  }
  return std::shared_ptr<OtelPersistenceSpanExporterDecorator>(
      new OtelPersistenceSpanExporterDecorator(std::move(made)));
}

std::shared_ptr<OtelPersistenceLogExporterDecorator> OtelPersistenceLogExporterDecorator::exporter(
    const OtelLogRecordExporter& exporter, const std::optional<std::filesystem::path>& storageURL,
    std::function<bool()> exportCondition, const OtelPersistencePerformancePreset* performancePreset, ErrorPtr* error) {
  if (!storageURL) {
    fail(error, 1, "no storage folder");
    return nullptr;
  }
  std::string reason;
  auto made = platform::otel::PersistentLogRecordExporter::create(exporter.logRecordExporter(), *storageURL,
                                                                  conditionOrAlways(std::move(exportCondition)),
                                                                  presetOrDefault(performancePreset), &reason);
  if (!made) {
    fail(error, 2, reason);
    return nullptr;
  }
  return std::shared_ptr<OtelPersistenceLogExporterDecorator>(new OtelPersistenceLogExporterDecorator(std::move(made)));
}

}  // namespace ztk::detail
