#include "OtelBridge/OtelLogRecordExporter.h"

#include <cstdio>
#include <mutex>

namespace ztk::detail {

namespace {

using platform::otel::ExportResult;
using platform::otel::LogBatch;

class LogRecordExporterWrapper final : public platform::otel::LogRecordExporter {
 public:
  explicit LogRecordExporterWrapper(std::shared_ptr<OtelLogRecordExporterImpl> impl) : impl_(std::move(impl)) {}
  ExportResult exportLogs(const LogBatch& batch) override {
    std::vector<OtelReadableLogRecord> records;
    records.reserve(batch.size());
    for (const auto& record : batch) records.emplace_back(record);
    return impl_->exportRecords(records).value();
  }
  ExportResult forceFlush() override { return impl_->forceFlush().value(); }
  void shutdown() override { impl_->shutdown(); }

 private:
  std::shared_ptr<OtelLogRecordExporterImpl> impl_;
};

class StdoutLogExporter final : public platform::otel::LogRecordExporter {
 public:
  explicit StdoutLogExporter(bool debug) : debug_(debug) {}
  ExportResult exportLogs(const LogBatch& batch) override {
    std::lock_guard lock(mutex_);
    for (const auto& data : batch) {
      OtelReadableLogRecord record(data);
      Json attributes = Json::object();
      for (const auto& [key, value] : record.attributes()) attributes[key] = value.description();
      Json out = {{"timestamp", platform::otel::toUnixNanos(data->timestamp)},
                  {"severity", record.severity() ? Json(record.severity()->description()) : Json(nullptr)},
                  {"body", record.body() ? Json(record.body()->description()) : Json(nullptr)},
                  {"attributes", attributes}};
      if (debug_) {
        std::string text = "LogRecord\n";
        for (const auto& [key, value] : out.items()) text += key + ": " + value.dump() + "\n";
        std::fputs(text.c_str(), stdout);
      } else {
        std::fputs((out.dump() + "\n").c_str(), stdout);
      }
    }
    std::fflush(stdout);
    return ExportResult::Success;
  }
  ExportResult forceFlush() override { return ExportResult::Success; }
  void shutdown() override {}

 private:
  bool debug_;
  std::mutex mutex_;
};

std::shared_ptr<platform::otel::LogRecordExporter> multiOf(
    const std::vector<std::shared_ptr<OtelLogRecordExporter>>& exporters) {
  std::vector<std::shared_ptr<platform::otel::LogRecordExporter>> held;
  for (const auto& exporter : exporters) {
    if (exporter) held.push_back(exporter->logRecordExporter());
  }
  return std::make_shared<platform::otel::MultiLogRecordExporter>(std::move(held));
}

std::chrono::milliseconds millis(double seconds) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

}  // namespace

std::shared_ptr<OtelLogRecordExporter> OtelLogRecordExporter::exporterWithImpl(
    std::shared_ptr<OtelLogRecordExporterImpl> impl) {
  if (!impl) return nullptr;
  return std::make_shared<OtelLogRecordExporter>(std::make_shared<LogRecordExporterWrapper>(std::move(impl)));
}

OtelExportResult OtelLogRecordExporter::exportRecords(const std::vector<OtelReadableLogRecord>& records) {
  LogBatch batch;
  batch.reserve(records.size());
  for (const auto& record : records) batch.push_back(record.value());
  return OtelExportResult(logRecordExporter_->exportLogs(batch));
}

OtelMultiLogRecordExporter::OtelMultiLogRecordExporter(
    const std::vector<std::shared_ptr<OtelLogRecordExporter>>& exporters)
    : OtelLogRecordExporter(multiOf(exporters)) {}

std::shared_ptr<OtelMultiLogRecordExporter> OtelMultiLogRecordExporter::multiLogRecordExporter(
    const std::vector<std::shared_ptr<OtelLogRecordExporter>>& exporters) {
  return std::make_shared<OtelMultiLogRecordExporter>(exporters);
}

OtelOtlpHttpLogExporter::OtelOtlpHttpLogExporter(const std::string& endpoint,
                                                 std::shared_ptr<platform::otel::HttpSender> session)
    : OtelOtlpHttpLogExporter(std::make_shared<platform::otel::OtlpHttpLogRecordExporter>(
          platform::otel::OtlpHttpOptions{endpoint, std::chrono::seconds(10), true, {}, std::move(session)})) {}

std::shared_ptr<OtelOtlpHttpLogExporter> OtelOtlpHttpLogExporter::exporter(
    const std::string& endpoint, std::shared_ptr<platform::otel::HttpSender> session) {
  return std::make_shared<OtelOtlpHttpLogExporter>(endpoint, std::move(session));
}

std::shared_ptr<OtelStdoutLogExporter> OtelStdoutLogExporter::stdoutLogExporter(bool debug) {
  return std::shared_ptr<OtelStdoutLogExporter>(new OtelStdoutLogExporter(std::make_shared<StdoutLogExporter>(debug)));
}

std::shared_ptr<OtelBatchLogRecordProcessor> OtelBatchLogRecordProcessor::processor(
    const OtelLogRecordExporter& exporter) {
  return processor(exporter, 5.0, 30.0, 2048, 512);
}

std::shared_ptr<OtelBatchLogRecordProcessor> OtelBatchLogRecordProcessor::processor(
    const OtelLogRecordExporter& exporter, double scheduleDelay, double exportTimeout, std::int64_t maxQueueSize,
    std::int64_t maxExportBatchSize) {
  platform::otel::BatchOptions options{millis(scheduleDelay), millis(exportTimeout), maxQueueSize, maxExportBatchSize};
  return std::shared_ptr<OtelBatchLogRecordProcessor>(new OtelBatchLogRecordProcessor(
      std::make_shared<platform::otel::BatchLogRecordProcessor>(exporter.logRecordExporter(), options)));
}

}  // namespace ztk::detail
