#pragma once

#include <memory>
#include <optional>

#include "OtelBridge/OtelLogger.h"
#include "OtelBridge/OtelResource.h"
#include "Platform/Otel/LogProcessor.h"

namespace ztk::detail {

// The answer of a flush, a shutdown or an export: success or failure.
class OtelExportResult {
 public:
  explicit OtelExportResult(platform::otel::ExportResult result) : exportResult_(result) {}
  static OtelExportResult success() { return OtelExportResult(platform::otel::ExportResult::Success); }
  static OtelExportResult failure() { return OtelExportResult(platform::otel::ExportResult::Failure); }
  bool isSuccess() const { return exportResult_ == platform::otel::ExportResult::Success; }
  platform::otel::ExportResult value() const { return exportResult_; }

 private:
  platform::otel::ExportResult exportResult_;
};

// A read-only copy of one emitted log record.
class OtelReadableLogRecord {
 public:
  explicit OtelReadableLogRecord(std::shared_ptr<const platform::otel::LogRecord> record)
      : logRecord_(std::move(record)) {}
  OtelResource resource() const;
  OtelInstrumentationScopeInfo instrumentationScopeInfo() const;
  OtelDate timestamp() const { return fromOtelTimestamp(logRecord_->timestamp); }
  std::optional<OtelDate> observedTimestamp() const;
  std::optional<OtelSpanContext> spanContext() const;
  std::optional<OtelSeverity> severity() const;
  std::optional<OtelAttributeValue> body() const;
  OtelAttributes attributes() const { return fromPlatformAttributes(logRecord_->attributes); }
  const std::shared_ptr<const platform::otel::LogRecord>& value() const { return logRecord_; }

 private:
  std::shared_ptr<const platform::otel::LogRecord> logRecord_;
};

// A log-record processor that a caller supplies; called on the emitting threads.
class OtelLogRecordProcessorImpl {
 public:
  virtual ~OtelLogRecordProcessorImpl() = default;
  virtual void onEmitWithLogRecord(const OtelReadableLogRecord& record) = 0;
  virtual OtelExportResult forceFlush() = 0;
  virtual OtelExportResult shutdown() = 0;
};

// Any log-record processor of the pipeline.
class OtelLogRecordProcessor {
 public:
  explicit OtelLogRecordProcessor(std::shared_ptr<platform::otel::LogRecordProcessor> processor)
      : logRecordProcessor_(std::move(processor)) {}
  virtual ~OtelLogRecordProcessor() = default;

  static std::shared_ptr<OtelLogRecordProcessor> processorWithImpl(std::shared_ptr<OtelLogRecordProcessorImpl> impl);
  // A processor over a processor of the pipeline itself; null for none.
  static std::shared_ptr<OtelLogRecordProcessor> processor(
      std::shared_ptr<platform::otel::LogRecordProcessor> processor);

  void onEmitWithLogRecord(const OtelReadableLogRecord& record);
  OtelExportResult forceFlush() { return OtelExportResult(logRecordProcessor_->forceFlush()); }
  OtelExportResult shutdown() { return OtelExportResult(logRecordProcessor_->shutdown()); }

  const std::shared_ptr<platform::otel::LogRecordProcessor>& logRecordProcessor() const { return logRecordProcessor_; }

 private:
  std::shared_ptr<platform::otel::LogRecordProcessor> logRecordProcessor_;
};

}  // namespace ztk::detail
