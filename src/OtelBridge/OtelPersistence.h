#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "OtelBridge/OtelLogRecordExporter.h"
#include "OtelBridge/OtelSpanExporter.h"
#include "Platform/Otel/PersistentExporter.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

// The tuning of the disk queue; three shared presets, each made once.
class OtelPersistencePerformancePreset {
 public:
  static const OtelPersistencePerformancePreset& defaultPreset();
  static const OtelPersistencePerformancePreset& lowRuntimeImpact();
  static const OtelPersistencePerformancePreset& instantDataDelivery();
  const platform::otel::PersistencePreset& value() const { return persistencePerformancePreset_; }

 private:
  explicit OtelPersistencePerformancePreset(platform::otel::PersistencePreset preset)
      : persistencePerformancePreset_(preset) {}
  platform::otel::PersistencePreset persistencePerformancePreset_;
};

// The error domain of decorators that cannot be made.
inline constexpr const char* OtelPersistenceErrorDomain = "ztk.otel.persistence";

// Writes each batch into files of a folder and sends the stored batches later through the
// wrapped exporter while the condition holds (an empty condition always holds; no preset is
// the default one). Null, with `error` set when given, when there is no folder or the queue
// cannot be made there.
class OtelPersistenceSpanExporterDecorator : public OtelSpanExporter {
 public:
  static std::shared_ptr<OtelPersistenceSpanExporterDecorator> exporter(
      const OtelSpanExporter& exporter, const std::optional<std::filesystem::path>& storageURL,
      std::function<bool()> exportCondition, const OtelPersistencePerformancePreset* performancePreset,
      ErrorPtr* error);

 private:
  explicit OtelPersistenceSpanExporterDecorator(std::shared_ptr<platform::otel::PersistentSpanExporter> exporter)
      : OtelSpanExporter(exporter), persistenceSpanExporterDecorator_(std::move(exporter)) {}
  std::shared_ptr<platform::otel::PersistentSpanExporter> persistenceSpanExporterDecorator_;
};

class OtelPersistenceLogExporterDecorator : public OtelLogRecordExporter {
 public:
  static std::shared_ptr<OtelPersistenceLogExporterDecorator> exporter(
      const OtelLogRecordExporter& exporter, const std::optional<std::filesystem::path>& storageURL,
      std::function<bool()> exportCondition, const OtelPersistencePerformancePreset* performancePreset,
      ErrorPtr* error);

 private:
  explicit OtelPersistenceLogExporterDecorator(std::shared_ptr<platform::otel::PersistentLogRecordExporter> exporter)
      : OtelLogRecordExporter(exporter), persistenceLogExporterDecorator_(std::move(exporter)) {}
  std::shared_ptr<platform::otel::PersistentLogRecordExporter> persistenceLogExporterDecorator_;
};

}  // namespace ztk::detail
