#pragma once

#include <memory>
#include <string>
#include <vector>

#include "OtelBridge/OtelSpanData.h"
#include "Platform/Otel/HttpSender.h"
#include "Platform/Otel/OtlpHttpExporter.h"
#include "Platform/Otel/SpanProcessor.h"

namespace ztk::detail {

// The answer of a span export or flush: success or failure.
class OtelSpanExporterResultCode {
 public:
  explicit OtelSpanExporterResultCode(platform::otel::ExportResult result) : spanExporterResultCode_(result) {}
  static OtelSpanExporterResultCode success() {
    return OtelSpanExporterResultCode(platform::otel::ExportResult::Success);
  }
  static OtelSpanExporterResultCode failure() {
    return OtelSpanExporterResultCode(platform::otel::ExportResult::Failure);
  }
  bool isSuccess() const { return spanExporterResultCode_ == platform::otel::ExportResult::Success; }
  platform::otel::ExportResult value() const { return spanExporterResultCode_; }

 private:
  platform::otel::ExportResult spanExporterResultCode_;
};

// A span exporter that a caller supplies; called on the threads that drive the pipeline.
class OtelSpanExporterImpl {
 public:
  virtual ~OtelSpanExporterImpl() = default;
  virtual OtelSpanExporterResultCode exportSpans(const std::vector<OtelSpanData>& spans) = 0;
  virtual OtelSpanExporterResultCode flush() = 0;
  virtual void shutdown() = 0;
};

// Any span exporter of the pipeline.
class OtelSpanExporter {
 public:
  explicit OtelSpanExporter(std::shared_ptr<platform::otel::SpanExporter> exporter)
      : spanExporter_(std::move(exporter)) {}
  virtual ~OtelSpanExporter() = default;

  // An exporter over a caller's object, through an adapter that hands it each batch as span
  // data and takes its answers back.
  static std::shared_ptr<OtelSpanExporter> exporterWithImpl(std::shared_ptr<OtelSpanExporterImpl> impl);
  // An exporter over an exporter of the pipeline itself; null for none.
  static std::shared_ptr<OtelSpanExporter> exporter(std::shared_ptr<platform::otel::SpanExporter> exporter);

  OtelSpanExporterResultCode exportWithSpans(const std::vector<OtelSpanData>& spans);
  OtelSpanExporterResultCode flush() { return OtelSpanExporterResultCode(spanExporter_->flush()); }
  void shutdown() { spanExporter_->shutdown(); }

  const std::shared_ptr<platform::otel::SpanExporter>& spanExporter() const { return spanExporter_; }

 private:
  std::shared_ptr<platform::otel::SpanExporter> spanExporter_;
};

// Hands every batch, flush and shutdown to each exporter of its list, in order; fails when
// any of them fails (success for an empty list).
class OtelMultiSpanExporter : public OtelSpanExporter {
 public:
  explicit OtelMultiSpanExporter(const std::vector<std::shared_ptr<OtelSpanExporter>>& exporters);
  static std::shared_ptr<OtelMultiSpanExporter> multiSpanExporter(
      const std::vector<std::shared_ptr<OtelSpanExporter>>& exporters);
};

// Posts OTLP protobuf bodies, gzip-compressed, to exactly the endpoint URL, with the headers
// of OTEL_EXPORTER_OTLP_HEADERS and a time-out of 10 seconds; through the given sender, or a
// default one of its own. An endpoint that is not an HTTP URL makes every export fail.
class OtelOtlpHttpTraceExporter : public OtelSpanExporter {
 public:
  OtelOtlpHttpTraceExporter(const std::string& endpoint, std::shared_ptr<platform::otel::HttpSender> session);
  static std::shared_ptr<OtelOtlpHttpTraceExporter> exporter(const std::string& endpoint,
                                                             std::shared_ptr<platform::otel::HttpSender> session);

 private:
  explicit OtelOtlpHttpTraceExporter(std::shared_ptr<platform::otel::OtlpHttpSpanExporter> exporter)
      : OtelSpanExporter(exporter), otlpHttpTraceExporter_(std::move(exporter)) {}
  std::shared_ptr<platform::otel::OtlpHttpSpanExporter> otlpHttpTraceExporter_;
};

// Writes each exported span to standard output: one JSON text per span, or with the debug
// flag a readable block of lines.
class OtelStdoutSpanExporter : public OtelSpanExporter {
 public:
  static std::shared_ptr<OtelStdoutSpanExporter> stdoutSpanExporter(bool debug);

 private:
  explicit OtelStdoutSpanExporter(std::shared_ptr<platform::otel::SpanExporter> exporter)
      : OtelSpanExporter(exporter), stdoutSpanExporter_(std::move(exporter)) {}
  std::shared_ptr<platform::otel::SpanExporter> stdoutSpanExporter_;
};

}  // namespace ztk::detail
