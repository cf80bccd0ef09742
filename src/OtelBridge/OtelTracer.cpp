#include "OtelBridge/OtelTracer.h"

namespace ztk::detail {

namespace {

class InternalSampler final : public platform::otel::Sampler {
 public:
  explicit InternalSampler(std::shared_ptr<OtelSamplerImpl> impl) : impl_(std::move(impl)) {}
  platform::otel::SamplingResult shouldSample(const std::optional<platform::otel::SpanContext>& parent,
                                              const platform::otel::TraceId& traceId, const std::string& name,
                                              platform::otel::SpanKind kind,
                                              const platform::otel::Attributes& attributes,
                                              const std::vector<platform::otel::SpanLink>& links) override {
    std::optional<OtelSpanContext> parentContext;
    if (parent) parentContext.emplace(*parent);
    std::vector<OtelSpanData::OtelLink> parentLinks;
    for (const auto& link : links) parentLinks.emplace_back(link);
    auto decision = impl_->shouldSample(parentContext, OtelTraceId(traceId), name, OtelSpanKind(kind),
                                        fromPlatformAttributes(attributes), parentLinks);
    if (!decision) return {false, {}};
    return {decision->isSampled(), toPlatformAttributes(decision->attributes())};
  }
  std::string description() const override { return impl_->description(); }

 private:
  std::shared_ptr<OtelSamplerImpl> impl_;
};

}  // namespace

OtelSampler OtelSampler::sampler(std::shared_ptr<OtelSamplerImpl> impl) {
  return OtelSampler(std::make_shared<InternalSampler>(std::move(impl)));
}

OtelSpanBuilder& OtelSpanBuilder::setParent(const OtelSpan& parent) {
  spanBuilder().setParent(*parent.span());
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::setNoParent() {
  spanBuilder().setNoParent();
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::addLinkWithSpanContext(const OtelSpanContext& context,
                                                         const OtelAttributes& attributes) {
  spanBuilder().addLink(context.value(), toPlatformAttributes(attributes));
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::setAttribute(const std::string& key, const std::string& value) {
  spanBuilder().setAttribute(key, platform::otel::AttributeValue(value));
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::setAttribute(const std::string& key, std::int64_t value) {
  spanBuilder().setAttribute(key, platform::otel::AttributeValue(value));
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::setAttribute(const std::string& key, double value) {
  spanBuilder().setAttribute(key, platform::otel::AttributeValue(value));
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::setAttribute(const std::string& key, bool value) {
  spanBuilder().setAttribute(key, platform::otel::AttributeValue(value));
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::setAttribute(const std::string& key, const OtelAttributeValue& value) {
  spanBuilder().setAttribute(key, value.value());
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::setAttribute(const std::string& key, const OtelGenericValue& value) {
  if (auto attribute = value.toSpanAttribute()) spanBuilder().setAttribute(key, std::move(*attribute));
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::setSpanKind(const OtelSpanKind& kind) {
  spanBuilder().setKind(kind.value());
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::setStartTime(OtelDate time) {
  spanBuilder().setStartTime(toOtelTimestamp(time));
  return *this;
}
OtelSpanBuilder& OtelSpanBuilder::setActive(bool active) {
  spanBuilder().setActive(active);
  return *this;
}
std::shared_ptr<OtelSpan> OtelSpanBuilder::startSpan() { return std::make_shared<OtelSpan>(spanBuilder().startSpan()); }

std::shared_ptr<OtelTracer> OtelTracerProvider::get(const std::string& instrumentationName,
                                                    const std::optional<std::string>& instrumentationVersion) const {
  return std::make_shared<OtelTracer>(tracerProvider_->get(instrumentationName, instrumentationVersion));
}

OtelTracerProviderBuilder& OtelTracerProviderBuilder::withSampler(const OtelSampler& sampler) {
  tracerProviderBuilder_.withSampler(sampler.value());
  return *this;
}
OtelTracerProviderBuilder& OtelTracerProviderBuilder::with(const OtelClock& clock) {
  tracerProviderBuilder_.withClock(clock.value());
  return *this;
}

OtelTracerProviderBuilder& OtelTracerProviderBuilder::withResource(const OtelResource& resource) {
  tracerProviderBuilder_.withResource(resource.value());
  return *this;
}
OtelTracerProviderBuilder& OtelTracerProviderBuilder::addSpanProcessor(const OtelSpanProcessor& processor) {
  tracerProviderBuilder_.addSpanProcessor(processor.processor());
  return *this;
}
OtelTracerProviderBuilder& OtelTracerProviderBuilder::addSpanProcessors(
    const std::vector<std::shared_ptr<OtelSpanProcessor>>& processors) {
  for (const auto& processor : processors) {
    if (processor) tracerProviderBuilder_.addSpanProcessor(processor->processor());
  }
  return *this;
}
std::shared_ptr<OtelTracerProvider> OtelTracerProviderBuilder::build() const {
  return std::make_shared<OtelTracerProvider>(tracerProviderBuilder_.build());
}

}  // namespace ztk::detail
