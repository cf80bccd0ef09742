#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OtelBridge/OtelLogRecordProcessor.h"
#include "Platform/Otel/BatchProcessor.h"
#include "Platform/Otel/HttpSender.h"
#include "Platform/Otel/OtlpHttpExporter.h"

namespace ztk::detail {

// A log-record exporter that a caller supplies; called on the threads that drive the
// pipeline.
class OtelLogRecordExporterImpl {
 public:
  virtual ~OtelLogRecordExporterImpl() = default;
  virtual OtelExportResult exportRecords(const std::vector<OtelReadableLogRecord>& records) = 0;
  virtual void shutdown() = 0;
  virtual OtelExportResult forceFlush() = 0;
};

// Any log-record exporter of the pipeline.
class OtelLogRecordExporter {
 public:
  explicit OtelLogRecordExporter(std::shared_ptr<platform::otel::LogRecordExporter> exporter)
      : logRecordExporter_(std::move(exporter)) {}
  virtual ~OtelLogRecordExporter() = default;

  // An exporter over a caller's object, as on the span side.
  static std::shared_ptr<OtelLogRecordExporter> exporterWithImpl(std::shared_ptr<OtelLogRecordExporterImpl> impl);

  OtelExportResult exportRecords(const std::vector<OtelReadableLogRecord>& records);
  void shutdown() { logRecordExporter_->shutdown(); }
  OtelExportResult forceFlush() { return OtelExportResult(logRecordExporter_->forceFlush()); }

  const std::shared_ptr<platform::otel::LogRecordExporter>& logRecordExporter() const { return logRecordExporter_; }

 private:
  std::shared_ptr<platform::otel::LogRecordExporter> logRecordExporter_;
};

// Hands every batch, flush and shutdown to each exporter of its list, in order; fails when
// any of them fails (success for an empty list).
class OtelMultiLogRecordExporter : public OtelLogRecordExporter {
 public:
  explicit OtelMultiLogRecordExporter(const std::vector<std::shared_ptr<OtelLogRecordExporter>>& exporters);
  static std::shared_ptr<OtelMultiLogRecordExporter> multiLogRecordExporter(
      const std::vector<std::shared_ptr<OtelLogRecordExporter>>& exporters);
};

// Posts OTLP protobuf bodies of log records, gzip-compressed, to exactly the endpoint URL,
// as the trace exporter does.
class OtelOtlpHttpLogExporter : public OtelLogRecordExporter {
 public:
  OtelOtlpHttpLogExporter(const std::string& endpoint, std::shared_ptr<platform::otel::HttpSender> session);
  static std::shared_ptr<OtelOtlpHttpLogExporter> exporter(const std::string& endpoint,
                                                           std::shared_ptr<platform::otel::HttpSender> session);

 private:
  explicit OtelOtlpHttpLogExporter(std::shared_ptr<platform::otel::OtlpHttpLogRecordExporter> exporter)
      : OtelLogRecordExporter(exporter), otlpHttpLogExporter_(std::move(exporter)) {}
  std::shared_ptr<platform::otel::OtlpHttpLogRecordExporter> otlpHttpLogExporter_;
};

// Prints each exported record to standard output: one JSON text, or with the debug flag a
// readable block of lines.
class OtelStdoutLogExporter : public OtelLogRecordExporter {
 public:
  static std::shared_ptr<OtelStdoutLogExporter> stdoutLogExporter(bool debug);

 private:
  explicit OtelStdoutLogExporter(std::shared_ptr<platform::otel::LogRecordExporter> exporter)
      : OtelLogRecordExporter(exporter), stdoutLogExporter_(std::move(exporter)) {}
  std::shared_ptr<platform::otel::LogRecordExporter> stdoutLogExporter_;
};

// Queues emitted records and exports them in batches on a worker thread of its own. It is
// not a processor itself: logRecordProcessor() hands out processor views of it.
class OtelBatchLogRecordProcessor {
 public:
  // Schedule delay 5 s, export time-out 30 s, queue 2048 records, 512 per export.
  static std::shared_ptr<OtelBatchLogRecordProcessor> processor(const OtelLogRecordExporter& exporter);
  static std::shared_ptr<OtelBatchLogRecordProcessor> processor(const OtelLogRecordExporter& exporter,
                                                                double scheduleDelay, double exportTimeout,
                                                                std::int64_t maxQueueSize,
                                                                std::int64_t maxExportBatchSize);

  std::shared_ptr<OtelLogRecordProcessor> logRecordProcessor() const {
    return std::make_shared<OtelLogRecordProcessor>(batchLogRecordProcessor_);
  }
  void forceFlush() { batchLogRecordProcessor_->forceFlush(); }

  const std::shared_ptr<platform::otel::BatchLogRecordProcessor>& value() const { return batchLogRecordProcessor_; }

 private:
  explicit OtelBatchLogRecordProcessor(std::shared_ptr<platform::otel::BatchLogRecordProcessor> processor)
      : batchLogRecordProcessor_(std::move(processor)) {}
  std::shared_ptr<platform::otel::BatchLogRecordProcessor> batchLogRecordProcessor_;
};

}  // namespace ztk::detail
