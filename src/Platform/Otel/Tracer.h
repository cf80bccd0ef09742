#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Otel/Span.h"
#include "Platform/Otel/SpanProcessor.h"

namespace ztk::platform::otel {

// What every tracer and span of one provider shares.
struct TracerState {
  std::shared_ptr<const Resource> resource;
  std::shared_ptr<const SpanProcessors> processors;
  std::shared_ptr<Sampler> sampler;
  std::shared_ptr<const Clock> clock;
  SpanLimits limits;
};

// Collects what a span needs before it starts. Used by one thread, for one span. Without
// setParent() or setNoParent(), the span's parent is the active span of the current context
// (the registry's context manager, as the starting thread sees it), and a root without one.
class SpanBuilder {
 public:
  SpanBuilder(std::shared_ptr<const TracerState> state, std::shared_ptr<const InstrumentationScope> scope,
              std::string name);

  SpanBuilder& setParent(const Span& parent);
  SpanBuilder& setParent(const SpanContext& parent);
  SpanBuilder& setNoParent();
  SpanBuilder& addLink(const SpanContext& context, Attributes attributes = {});
  SpanBuilder& setAttribute(const std::string& key, AttributeValue value);
  SpanBuilder& setKind(SpanKind kind);
  SpanBuilder& setStartTime(Timestamp time);
  // Whether the span, once started, is the active span of the current context (the
  // registry's context manager, on the starting thread) until it ends.
  SpanBuilder& setActive(bool active);

  // Starts the span: a child of the parent's trace, or of a new trace without a parent. A span
  // that the sampler drops does not record and never reaches a processor.
  std::shared_ptr<Span> startSpan();

 private:
  std::shared_ptr<const TracerState> state_;
  std::shared_ptr<const InstrumentationScope> scope_;
  std::string name_;
  enum class ParentChoice { FromContext, Given, None };
  ParentChoice parentChoice_ = ParentChoice::FromContext;
  std::optional<SpanContext> parent_;
  std::vector<SpanLink> links_;
  Attributes attributes_;
  SpanKind kind_ = SpanKind::Internal;
  std::optional<Timestamp> startTime_;
  bool active_ = false;
};

// Makes span builders for one instrumentation scope.
class Tracer {
 public:
  Tracer(std::shared_ptr<const TracerState> state, std::shared_ptr<const InstrumentationScope> scope)
      : state_(std::move(state)), scope_(std::move(scope)) {}

  SpanBuilder spanBuilder(std::string name) const { return SpanBuilder(state_, scope_, std::move(name)); }
  const InstrumentationScope& scope() const { return *scope_; }

 private:
  std::shared_ptr<const TracerState> state_;
  std::shared_ptr<const InstrumentationScope> scope_;
};

// Hands out tracers that share one resource, processor list, sampler and clock.
class TracerProvider {
 public:
  explicit TracerProvider(std::shared_ptr<const TracerState> state) : state_(std::move(state)) {}

  std::shared_ptr<Tracer> get(std::string name, std::optional<std::string> version = std::nullopt,
                              std::optional<std::string> schemaUrl = std::nullopt) const;
  const Resource& resource() const { return *state_->resource; }

 private:
  std::shared_ptr<const TracerState> state_;
};

// Assembles a tracer provider. A new builder has the SDK's default resource, no processors,
// the always-on sampler, the system clock and the default span limits.
class TracerProviderBuilder {
 public:
  TracerProviderBuilder& withResource(Resource resource);
  TracerProviderBuilder& addSpanProcessor(std::shared_ptr<SpanProcessor> processor);
  TracerProviderBuilder& withSampler(std::shared_ptr<Sampler> sampler);
  TracerProviderBuilder& withClock(std::shared_ptr<const Clock> clock);
  TracerProviderBuilder& withSpanLimits(SpanLimits limits);
  // A new provider from the settings of now; the builder stays usable.
  std::shared_ptr<TracerProvider> build() const;

 private:
  std::optional<Resource> resource_;
  std::vector<std::shared_ptr<SpanProcessor>> processors_;
  std::shared_ptr<Sampler> sampler_;
  std::shared_ptr<const Clock> clock_;
  SpanLimits limits_;
};

}  // namespace ztk::platform::otel
