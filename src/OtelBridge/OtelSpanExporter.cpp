#include "OtelBridge/OtelSpanExporter.h"

#include <cstdio>
#include <mutex>

namespace ztk::detail {

namespace {

using platform::otel::ExportResult;
using platform::otel::SpanBatch;

// Presents a caller's exporter to the pipeline.
class SpanExporterWrapper final : public platform::otel::SpanExporter {
 public:
  explicit SpanExporterWrapper(std::shared_ptr<OtelSpanExporterImpl> impl) : impl_(std::move(impl)) {}
  ExportResult exportSpans(const SpanBatch& batch) override {
    std::vector<OtelSpanData> spans;
    spans.reserve(batch.size());
    for (const auto& data : batch) spans.emplace_back(*data);
    return impl_->exportSpans(spans).value();
  }
  ExportResult flush() override { return impl_->flush().value(); }
  void shutdown() override { impl_->shutdown(); }

 private:
  std::shared_ptr<OtelSpanExporterImpl> impl_;
};

Json attributesJson(const platform::otel::Attributes& attributes) {
  Json out = Json::object();
  for (const auto& [key, value] : attributes) out[key] = OtelAttributeValue(value).description();
  return out;
}

class StdoutSpanExporter final : public platform::otel::SpanExporter {
 public:
  explicit StdoutSpanExporter(bool debug) : debug_(debug) {}
  ExportResult exportSpans(const SpanBatch& batch) override {
    std::lock_guard lock(mutex_);
    for (const auto& data : batch) {
      OtelSpanData span(*data);
      Json record = {{"name", span.name()},
                     {"traceId", span.traceId().hexString()},
                     {"spanId", span.spanId().hexString()},
                     {"parentSpanId", span.parentSpanId() ? Json(span.parentSpanId()->hexString()) : Json(nullptr)},
                     {"start", platform::otel::toUnixNanos(data->startTime)},
                     {"end", platform::otel::toUnixNanos(data->endTime)},
                     {"status", span.status().name()},
                     {"attributes", attributesJson(data->attributes)}};
      if (debug_) {
        std::string text;
        for (const auto& [key, value] : record.items()) text += key + ": " + value.dump() + "\n";
        std::fputs(("Span\n" + text).c_str(), stdout);
      } else {
        std::fputs((record.dump() + "\n").c_str(), stdout);
      }
    }
    std::fflush(stdout);
    return ExportResult::Success;
  }
  ExportResult flush() override { return ExportResult::Success; }
  void shutdown() override {}

 private:
  bool debug_;
  std::mutex mutex_;
};

}  // namespace

std::shared_ptr<OtelSpanExporter> OtelSpanExporter::exporterWithImpl(std::shared_ptr<OtelSpanExporterImpl> impl) {
  if (!impl) return nullptr;
  return std::make_shared<OtelSpanExporter>(std::make_shared<SpanExporterWrapper>(std::move(impl)));
}

std::shared_ptr<OtelSpanExporter> OtelSpanExporter::exporter(std::shared_ptr<platform::otel::SpanExporter> exporter) {
  if (!exporter) return nullptr;
  return std::make_shared<OtelSpanExporter>(std::move(exporter));
}

OtelSpanExporterResultCode OtelSpanExporter::exportWithSpans(const std::vector<OtelSpanData>& spans) {
  SpanBatch batch;
  batch.reserve(spans.size());
  for (const auto& span : spans) batch.push_back(std::make_shared<const platform::otel::SpanData>(span.value()));
  return OtelSpanExporterResultCode(spanExporter_->exportSpans(batch));
}

namespace {
std::shared_ptr<platform::otel::SpanExporter> multiOf(const std::vector<std::shared_ptr<OtelSpanExporter>>& exporters) {
  std::vector<std::shared_ptr<platform::otel::SpanExporter>> held;
  for (const auto& exporter : exporters) {
    if (exporter) held.push_back(exporter->spanExporter());
  }
  return std::make_shared<platform::otel::MultiSpanExporter>(std::move(held));
}
}  // namespace

OtelMultiSpanExporter::OtelMultiSpanExporter(const std::vector<std::shared_ptr<OtelSpanExporter>>& exporters)
    : OtelSpanExporter(multiOf(exporters)) {}

std::shared_ptr<OtelMultiSpanExporter> OtelMultiSpanExporter::multiSpanExporter(
    const std::vector<std::shared_ptr<OtelSpanExporter>>& exporters) {
  return std::make_shared<OtelMultiSpanExporter>(exporters);
}

OtelOtlpHttpTraceExporter::OtelOtlpHttpTraceExporter(const std::string& endpoint,
                                                     std::shared_ptr<platform::otel::HttpSender> session)
    : OtelOtlpHttpTraceExporter(std::make_shared<platform::otel::OtlpHttpSpanExporter>(
          platform::otel::OtlpHttpOptions{endpoint, std::chrono::seconds(10), true, {}, std::move(session)})) {}

std::shared_ptr<OtelOtlpHttpTraceExporter> OtelOtlpHttpTraceExporter::exporter(
    const std::string& endpoint, std::shared_ptr<platform::otel::HttpSender> session) {
  return std::make_shared<OtelOtlpHttpTraceExporter>(endpoint, std::move(session));
}

std::shared_ptr<OtelStdoutSpanExporter> OtelStdoutSpanExporter::stdoutSpanExporter(bool debug) {
  return std::shared_ptr<OtelStdoutSpanExporter>(
      new OtelStdoutSpanExporter(std::make_shared<StdoutSpanExporter>(debug)));
}

}  // namespace ztk::detail
