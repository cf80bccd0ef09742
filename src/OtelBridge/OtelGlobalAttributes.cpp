#include "OtelBridge/OtelGlobalAttributes.h"

#include "Platform/Otel/Span.h"

namespace ztk::detail {

namespace {

using platform::otel::ExportResult;
using Timeout = std::optional<std::chrono::milliseconds>;

class GlobalAttributesSpanAppenderImpl final : public platform::otel::SpanProcessor {
 public:
  GlobalAttributesSpanAppenderImpl(std::shared_ptr<platform::otel::SpanProcessor> processor,
                                   OtelAttributesSupplier supplier)
      : spanProcessor_(std::move(processor)), attributesSupplier_(std::move(supplier)) {}

  bool isStartRequired() const override { return true; }
  bool isEndRequired() const override { return spanProcessor_->isEndRequired(); }
  void onStart(const std::optional<platform::otel::SpanContext>& parent,
               const std::shared_ptr<platform::otel::Span>& span) override {
    if (attributesSupplier_) {
      if (auto attributes = attributesSupplier_()) {
        for (const auto& [key, value] : *attributes) span->setAttribute(key, value.value());
      }
    }
    spanProcessor_->onStart(parent, span);
  }
  void onEnd(const std::shared_ptr<platform::otel::Span>& span) override { spanProcessor_->onEnd(span); }
  ExportResult forceFlush(Timeout timeout) override { return spanProcessor_->forceFlush(timeout); }
  ExportResult shutdown(Timeout timeout) override { return spanProcessor_->shutdown(timeout); }

 private:
  std::shared_ptr<platform::otel::SpanProcessor> spanProcessor_;
  OtelAttributesSupplier attributesSupplier_;
};

class GlobalAttributesLogRecordAppenderImpl final : public platform::otel::LogRecordProcessor {
 public:
  GlobalAttributesLogRecordAppenderImpl(std::shared_ptr<platform::otel::LogRecordProcessor> processor,
                                        OtelAttributesSupplier supplier)
      : logRecordProcessor_(std::move(processor)), attributesSupplier_(std::move(supplier)) {}

  void onEmit(std::shared_ptr<const platform::otel::LogRecord> record) override {
    auto attributes = attributesSupplier_ ? attributesSupplier_() : nullptr;
    if (!attributes) {
      logRecordProcessor_->onEmit(std::move(record));
      return;
    }
    // The record is rebuilt with the attributes; when nobody else holds it yet (this appender
    // is the provider's last processor), in place.
    std::shared_ptr<platform::otel::LogRecord> rebuilt;
    if (record.use_count() == 1)
      rebuilt = std::const_pointer_cast<platform::otel::LogRecord>(std::move(record));
    else
      rebuilt = std::make_shared<platform::otel::LogRecord>(*record);
    for (const auto& [key, value] : *attributes) rebuilt->attributes.insert_or_assign(key, value.value());
    rebuilt->eventName.reset();
    logRecordProcessor_->onEmit(std::move(rebuilt));
  }
  ExportResult forceFlush(Timeout timeout) override { return logRecordProcessor_->forceFlush(timeout); }
  ExportResult shutdown(Timeout timeout) override { return logRecordProcessor_->shutdown(timeout); }

 private:
  std::shared_ptr<platform::otel::LogRecordProcessor> logRecordProcessor_;
  OtelAttributesSupplier attributesSupplier_;
};

}  // namespace

std::shared_ptr<OtelGlobalAttributesSpanAppender> OtelGlobalAttributesSpanAppender::processor(
    const OtelSpanProcessor& processor, OtelAttributesSupplier attributesSupplier) {
  return std::shared_ptr<OtelGlobalAttributesSpanAppender>(new OtelGlobalAttributesSpanAppender(
      std::make_shared<GlobalAttributesSpanAppenderImpl>(processor.processor(), std::move(attributesSupplier))));
}

OtelGlobalAttributesLogRecordAppender::OtelGlobalAttributesLogRecordAppender(const OtelLogRecordProcessor& processor,
                                                                             OtelAttributesSupplier attributesSupplier)
    : OtelLogRecordProcessor(std::make_shared<GlobalAttributesLogRecordAppenderImpl>(processor.logRecordProcessor(),
                                                                                     std::move(attributesSupplier))) {}

}  // namespace ztk::detail
