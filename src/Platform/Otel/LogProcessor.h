#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Otel/ExportResult.h"
#include "Platform/Otel/LogRecord.h"

namespace ztk::platform::otel {

// Receives every emitted log record, on the emitting thread. A record is always made as a
// changeable object: a processor that holds the only reference to it may change it in place
// before it passes it on.
class LogRecordProcessor {
 public:
  virtual ~LogRecordProcessor() = default;
  virtual void onEmit(std::shared_ptr<const LogRecord> record) = 0;
  virtual ExportResult forceFlush(std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
  virtual ExportResult shutdown(std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
};

// Receives batches of log records and sends them somewhere; safe for calls from several
// threads.
class LogRecordExporter {
 public:
  virtual ~LogRecordExporter() = default;
  virtual ExportResult exportLogs(const LogBatch& batch) = 0;
  virtual ExportResult forceFlush() = 0;
  // A flush that gives up at the deadline (see SpanExporter::flushUntil).
  virtual ExportResult forceFlushUntil(Deadline) { return forceFlush(); }
  virtual void shutdown() = 0;
};

// Hands every batch, flush and shutdown to each exporter of its list, in order; the answer is
// the combination of theirs (success for an empty list).
class MultiLogRecordExporter final : public LogRecordExporter {
 public:
  explicit MultiLogRecordExporter(std::vector<std::shared_ptr<LogRecordExporter>> exporters)
      : exporters_(std::move(exporters)) {}

  ExportResult exportLogs(const LogBatch& batch) override {
    ExportResult result = ExportResult::Success;
    for (const auto& exporter : exporters_) result = combine(result, exporter->exportLogs(batch));
    return result;
  }
  ExportResult forceFlush() override {
    ExportResult result = ExportResult::Success;
    for (const auto& exporter : exporters_) result = combine(result, exporter->forceFlush());
    return result;
  }
  ExportResult forceFlushUntil(Deadline deadline) override {
    ExportResult result = ExportResult::Success;
    for (const auto& exporter : exporters_) result = combine(result, exporter->forceFlushUntil(deadline));
    return result;
  }
  void shutdown() override {
    for (const auto& exporter : exporters_) exporter->shutdown();
  }

 private:
  std::vector<std::shared_ptr<LogRecordExporter>> exporters_;
};

}  // namespace ztk::platform::otel
