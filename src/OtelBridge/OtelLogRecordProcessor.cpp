#include "OtelBridge/OtelLogRecordProcessor.h"

namespace ztk::detail {

namespace {

class LogRecordProcessorWrapper final : public platform::otel::LogRecordProcessor {
 public:
  explicit LogRecordProcessorWrapper(std::shared_ptr<OtelLogRecordProcessorImpl> impl) : impl_(std::move(impl)) {}
  void onEmit(std::shared_ptr<const platform::otel::LogRecord> record) override {
    impl_->onEmitWithLogRecord(OtelReadableLogRecord(std::move(record)));
  }
  platform::otel::ExportResult forceFlush(std::optional<std::chrono::milliseconds>) override {
    return impl_->forceFlush().value();
  }
  platform::otel::ExportResult shutdown(std::optional<std::chrono::milliseconds>) override {
    return impl_->shutdown().value();
  }

 private:
  std::shared_ptr<OtelLogRecordProcessorImpl> impl_;
};

}  // namespace

OtelResource OtelReadableLogRecord::resource() const {
  return OtelResource(logRecord_->resource ? *logRecord_->resource : platform::otel::Resource());
}

OtelInstrumentationScopeInfo OtelReadableLogRecord::instrumentationScopeInfo() const {
  return OtelInstrumentationScopeInfo(logRecord_->scope ? *logRecord_->scope : platform::otel::InstrumentationScope());
}

std::optional<OtelDate> OtelReadableLogRecord::observedTimestamp() const {
  if (!logRecord_->observedTimestamp) return std::nullopt;
  return fromOtelTimestamp(*logRecord_->observedTimestamp);
}

std::optional<OtelSpanContext> OtelReadableLogRecord::spanContext() const {
  if (!logRecord_->spanContext) return std::nullopt;
  return OtelSpanContext(*logRecord_->spanContext);
}

std::optional<OtelSeverity> OtelReadableLogRecord::severity() const {
  if (!logRecord_->severity) return std::nullopt;
  return OtelSeverity(*logRecord_->severity);
}

std::optional<OtelAttributeValue> OtelReadableLogRecord::body() const {
  if (!logRecord_->body) return std::nullopt;
  return OtelAttributeValue(*logRecord_->body);
}

std::shared_ptr<OtelLogRecordProcessor> OtelLogRecordProcessor::processorWithImpl(
    std::shared_ptr<OtelLogRecordProcessorImpl> impl) {
  if (!impl) return nullptr;
  return std::make_shared<OtelLogRecordProcessor>(std::make_shared<LogRecordProcessorWrapper>(std::move(impl)));
}

std::shared_ptr<OtelLogRecordProcessor> OtelLogRecordProcessor::processor(
    std::shared_ptr<platform::otel::LogRecordProcessor> processor) {
  if (!processor) return nullptr;
  return std::make_shared<OtelLogRecordProcessor>(std::move(processor));
}

void OtelLogRecordProcessor::onEmitWithLogRecord(const OtelReadableLogRecord& record) {
  logRecordProcessor_->onEmit(std::make_shared<platform::otel::LogRecord>(*record.value()));
}

}  // namespace ztk::detail
