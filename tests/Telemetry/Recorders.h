#pragma once

#include <mutex>
#include <vector>

#include "OtelBridge/OtelLogRecordExporter.h"
#include "OtelBridge/OtelSpanExporter.h"

// Exporters that keep what they are given, for the telemetry tests.
class RecordingSpanExporter final : public ztk::detail::OtelSpanExporterImpl {
 public:
  ztk::detail::OtelSpanExporterResultCode exportSpans(const std::vector<ztk::detail::OtelSpanData>& spans) override {
    std::lock_guard lock(mutex_);
    spans_.insert(spans_.end(), spans.begin(), spans.end());
    return ztk::detail::OtelSpanExporterResultCode::success();
  }
  ztk::detail::OtelSpanExporterResultCode flush() override {
    return ztk::detail::OtelSpanExporterResultCode::success();
  }
  void shutdown() override {}
  std::vector<ztk::detail::OtelSpanData> spans() const {
    std::lock_guard lock(mutex_);
    return spans_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ztk::detail::OtelSpanData> spans_;
};

class RecordingLogExporter final : public ztk::detail::OtelLogRecordExporterImpl {
 public:
  ztk::detail::OtelExportResult exportRecords(const std::vector<ztk::detail::OtelReadableLogRecord>& records) override {
    std::lock_guard lock(mutex_);
    records_.insert(records_.end(), records.begin(), records.end());
    return ztk::detail::OtelExportResult::success();
  }
  void shutdown() override {}
  ztk::detail::OtelExportResult forceFlush() override { return ztk::detail::OtelExportResult::success(); }
  std::vector<ztk::detail::OtelReadableLogRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ztk::detail::OtelReadableLogRecord> records_;
};
