#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Otel/ExportResult.h"
#include "Platform/Otel/SpanData.h"

namespace ztk::platform::otel {

class Span;

// Told when spans start and end, in the order the processors were added to the provider.
// onStart runs on the thread that starts the span, which it may still change (attributes,
// name); onEnd on the thread that ends it, with the span already ended and read-only.
class SpanProcessor {
 public:
  virtual ~SpanProcessor() = default;
  virtual bool isStartRequired() const = 0;
  virtual bool isEndRequired() const = 0;
  virtual void onStart(const std::optional<SpanContext>& parent, const std::shared_ptr<Span>& span) = 0;
  virtual void onEnd(const std::shared_ptr<Span>& span) = 0;
  virtual ExportResult forceFlush(std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
  virtual ExportResult shutdown(std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
};

// Receives batches of ended spans and sends them somewhere. Called from the worker threads of
// processors and queues; implementations are safe for calls from several threads.
class SpanExporter {
 public:
  virtual ~SpanExporter() = default;
  virtual ExportResult exportSpans(const SpanBatch& batch) = 0;
  virtual ExportResult flush() = 0;
  // A flush that gives up at the deadline: an exporter that holds batches of its own (a disk
  // queue) starts sending none after it. By default the plain flush.
  virtual ExportResult flushUntil(Deadline) { return flush(); }
  virtual void shutdown() = 0;
};

// Hands every batch, flush and shutdown to each exporter of its list, in order. The answer is
// the combination of theirs (success for an empty list).
class MultiSpanExporter final : public SpanExporter {
 public:
  explicit MultiSpanExporter(std::vector<std::shared_ptr<SpanExporter>> exporters) : exporters_(std::move(exporters)) {}

  ExportResult exportSpans(const SpanBatch& batch) override {
    ExportResult result = ExportResult::Success;
    for (const auto& exporter : exporters_) result = combine(result, exporter->exportSpans(batch));
    return result;
  }
  ExportResult flush() override {
    ExportResult result = ExportResult::Success;
    for (const auto& exporter : exporters_) result = combine(result, exporter->flush());
    return result;
  }
  ExportResult flushUntil(Deadline deadline) override {
    ExportResult result = ExportResult::Success;
    for (const auto& exporter : exporters_) result = combine(result, exporter->flushUntil(deadline));
    return result;
  }
  void shutdown() override {
    for (const auto& exporter : exporters_) exporter->shutdown();
  }

 private:
  std::vector<std::shared_ptr<SpanExporter>> exporters_;
};

// Exports each sampled span alone, through its exporter, as it ends; one export at a time, so
// that the exporter sees spans in the order they ended.
class SimpleSpanProcessor final : public SpanProcessor {
 public:
  explicit SimpleSpanProcessor(std::shared_ptr<SpanExporter> exporter) : exporter_(std::move(exporter)) {}

  bool isStartRequired() const override { return false; }
  bool isEndRequired() const override { return true; }
  void onStart(const std::optional<SpanContext>&, const std::shared_ptr<Span>&) override {}
  void onEnd(const std::shared_ptr<Span>& span) override;
  ExportResult forceFlush(std::optional<std::chrono::milliseconds> = std::nullopt) override {
    return exporter_->flush();
  }
  ExportResult shutdown(std::optional<std::chrono::milliseconds> = std::nullopt) override {
    exporter_->shutdown();
    return ExportResult::Success;
  }

 private:
  std::shared_ptr<SpanExporter> exporter_;
  std::mutex mutex_;
  SpanBatch batch_;  // the one span being exported, kept to spare an allocation per span
};

// Decides at span start whether a span is recorded and exported; a sampled decision may add
// attributes to the span.
struct SamplingResult {
  bool sampled = true;
  Attributes attributes;
};

class Sampler {
 public:
  virtual ~Sampler() = default;
  virtual SamplingResult shouldSample(const std::optional<SpanContext>& parent, const TraceId& traceId,
                                      const std::string& name, SpanKind kind, const Attributes& attributes,
                                      const std::vector<SpanLink>& links) = 0;
  virtual std::string description() const = 0;
};

// Samples every span.
class AlwaysOnSampler final : public Sampler {
 public:
  SamplingResult shouldSample(const std::optional<SpanContext>&, const TraceId&, const std::string&, SpanKind,
                              const Attributes&, const std::vector<SpanLink>&) override {
    return {};
  }
  std::string description() const override { return "AlwaysOnSampler"; }
};

}  // namespace ztk::platform::otel
