#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OtelBridge/OtelClock.h"
#include "OtelBridge/OtelResource.h"
#include "OtelBridge/OtelSpan.h"
#include "OtelBridge/OtelSpanData.h"
#include "OtelBridge/OtelSpanProcessor.h"
#include "Platform/Otel/Tracer.h"

namespace ztk::detail {

// A sampling decision that a caller supplies.
class OtelDecisionImpl {
 public:
  virtual ~OtelDecisionImpl() = default;
  virtual bool isSampled() const = 0;
  virtual OtelAttributes attributes() const = 0;
};

// A sampler that a caller supplies; called on the thread that starts a span.
class OtelSamplerImpl {
 public:
  virtual ~OtelSamplerImpl() = default;
  virtual std::shared_ptr<OtelDecisionImpl> shouldSample(const std::optional<OtelSpanContext>& parentContext,
                                                         const OtelTraceId& traceId, const std::string& name,
                                                         const OtelSpanKind& kind, const OtelAttributes& attributes,
                                                         const std::vector<OtelSpanData::OtelLink>& parentLinks) = 0;
  virtual std::string description() const = 0;
};

// Decides at span start whether a span is recorded and exported.
class OtelSampler {
 public:
  // A sampler over a caller's object. A decision that is missing counts as not sampled.
  static OtelSampler sampler(std::shared_ptr<OtelSamplerImpl> impl);
  const std::shared_ptr<platform::otel::Sampler>& value() const { return sampler_; }

 private:
  explicit OtelSampler(std::shared_ptr<platform::otel::Sampler> sampler) : sampler_(std::move(sampler)) {}
  std::shared_ptr<platform::otel::Sampler> sampler_;
};

// Collects what a span needs before it starts. Setters change the one held builder and
// return it; used by one thread, for one span.
class OtelSpanBuilder {
 public:
  explicit OtelSpanBuilder(platform::otel::SpanBuilder builder) : own_(std::move(builder)) {}
  // Over a builder that the SDK owns and hands out for the length of a call.
  static OtelSpanBuilder over(platform::otel::SpanBuilder& builder) { return OtelSpanBuilder(&builder); }

  OtelSpanBuilder& setParent(const OtelSpan& parent);
  OtelSpanBuilder& setNoParent();
  OtelSpanBuilder& addLinkWithSpanContext(const OtelSpanContext& context, const OtelAttributes& attributes = {});
  OtelSpanBuilder& setAttribute(const std::string& key, const std::string& value);
  OtelSpanBuilder& setAttribute(const std::string& key, const char* value) {
    return setAttribute(key, std::string(value ? value : ""));
  }
  OtelSpanBuilder& setAttribute(const std::string& key, std::int64_t value);
  OtelSpanBuilder& setAttribute(const std::string& key, double value);
  OtelSpanBuilder& setAttribute(const std::string& key, bool value);
  OtelSpanBuilder& setAttribute(const std::string& key, const OtelAttributeValue& value);
  // Converts by the span rule; a value of another kind sets nothing.
  OtelSpanBuilder& setAttribute(const std::string& key, const OtelGenericValue& value);
  OtelSpanBuilder& setSpanKind(const OtelSpanKind& kind);
  OtelSpanBuilder& setStartTime(OtelDate time);
  // Whether the started span is the active span of the current context until it ends.
  OtelSpanBuilder& setActive(bool active);
  std::shared_ptr<OtelSpan> startSpan();

 private:
  explicit OtelSpanBuilder(platform::otel::SpanBuilder* external) : external_(external) {}
  platform::otel::SpanBuilder& spanBuilder() { return external_ ? *external_ : *own_; }

  std::optional<platform::otel::SpanBuilder> own_;
  platform::otel::SpanBuilder* external_ = nullptr;
};

// Hands out span builders for one instrumentation scope.
class OtelTracer {
 public:
  explicit OtelTracer(std::shared_ptr<platform::otel::Tracer> tracer) : tracer_(std::move(tracer)) {}
  OtelSpanBuilder spanBuilder(const std::string& name) const { return OtelSpanBuilder(tracer_->spanBuilder(name)); }

 private:
  std::shared_ptr<platform::otel::Tracer> tracer_;
};

class OtelTracerProvider {
 public:
  explicit OtelTracerProvider(std::shared_ptr<platform::otel::TracerProvider> provider)
      : tracerProvider_(std::move(provider)) {}
  // The tracer for the scope; none passes no version.
  std::shared_ptr<OtelTracer> get(const std::string& instrumentationName,
                                  const std::optional<std::string>& instrumentationVersion) const;
  const std::shared_ptr<platform::otel::TracerProvider>& value() const { return tracerProvider_; }

 private:
  std::shared_ptr<platform::otel::TracerProvider> tracerProvider_;
};

// Assembles a tracer provider: always-on sampler, no processors and the SDK's defaults
// until set. Setters change this builder and return it.
class OtelTracerProviderBuilder {
 public:
  OtelTracerProviderBuilder() = default;
  static OtelTracerProviderBuilder builder() { return {}; }
  OtelTracerProviderBuilder& withSampler(const OtelSampler& sampler);
  // The clock of the provider's spans, replacing the SDK's own.
  OtelTracerProviderBuilder& with(const OtelClock& clock);
  OtelTracerProviderBuilder& withResource(const OtelResource& resource);
  OtelTracerProviderBuilder& addSpanProcessor(const OtelSpanProcessor& processor);
  OtelTracerProviderBuilder& addSpanProcessors(const std::vector<std::shared_ptr<OtelSpanProcessor>>& processors);
  std::shared_ptr<OtelTracerProvider> build() const;

 private:
  platform::otel::TracerProviderBuilder tracerProviderBuilder_;
};

}  // namespace ztk::detail
