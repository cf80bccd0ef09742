#include "Platform/Otel/Tracer.h"

#include "Platform/Otel/Limits.h"
#include "Platform/Otel/Registry.h"
#include "Platform/Otel/Utf8.h"

namespace ztk::platform::otel {

SpanBuilder::SpanBuilder(std::shared_ptr<const TracerState> state, std::shared_ptr<const InstrumentationScope> scope,
                         std::string name)
    : state_(std::move(state)), scope_(std::move(scope)), name_(utf8::repaired(std::move(name))) {}

SpanBuilder& SpanBuilder::setParent(const Span& parent) { return setParent(parent.context()); }

SpanBuilder& SpanBuilder::setParent(const SpanContext& parent) {
  parentChoice_ = ParentChoice::Given;
  parent_ = parent;
  return *this;
}

SpanBuilder& SpanBuilder::setNoParent() {
  parentChoice_ = ParentChoice::None;
  parent_.reset();
  return *this;
}

SpanBuilder& SpanBuilder::addLink(const SpanContext& context, Attributes attributes) {
  utf8::repairKeys(attributes);
  links_.push_back(SpanLink{context, std::move(attributes), 0});
  return *this;
}

SpanBuilder& SpanBuilder::setAttribute(const std::string& key, AttributeValue value) {
  if (utf8::isValid(key))
    attributes_.insert_or_assign(key, std::move(value));
  else
    attributes_.insert_or_assign(utf8::repaired(key), std::move(value));
  return *this;
}

SpanBuilder& SpanBuilder::setKind(SpanKind kind) {
  kind_ = kind;
  return *this;
}

SpanBuilder& SpanBuilder::setStartTime(Timestamp time) {
  startTime_ = time;
  return *this;
}

SpanBuilder& SpanBuilder::setActive(bool active) {
  active_ = active;
  return *this;
}

std::shared_ptr<Span> SpanBuilder::startSpan() {
  if (parentChoice_ == ParentChoice::FromContext) {
    if (auto active = Registry::shared().activeSpan()) parent_ = active->context();
  }
  // An invalid parent context counts as no parent: the span starts a trace of its own.
  std::optional<SpanContext> parent = parent_ && parent_->isValid() ? parent_ : std::nullopt;
  TraceId traceId = parent ? parent->traceId : TraceId::random();
  SamplingResult sampling = state_->sampler->shouldSample(parent, traceId, name_, kind_, attributes_, links_);

  const SpanLimits& limits = state_->limits;
  auto span = std::make_shared<Span>(*state_, sampling.sampled);
  SpanData& data = span->data_;
  // A child carries the sampled flag alone: the parent's other bits (a later version's, or
  // whatever a peer sent) mean nothing to this version of the format.
  data.context = SpanContext{traceId, SpanId::random(), TraceFlags{}.withSampled(sampling.sampled),
                             parent ? parent->traceState : TraceState{}, false};
  if (parent) {
    data.parentSpanId = parent->spanId;
    data.hasRemoteParent = parent->remote;
  }
  data.resource = state_->resource;
  data.scope = scope_;
  data.name = std::move(name_);
  data.kind = kind_;
  data.startTime = startTime_ ? *startTime_ : state_->clock->now();
  if (sampling.sampled) {
    utf8::repairKeys(sampling.attributes);
    for (auto& [key, value] : sampling.attributes) attributes_.insert_or_assign(key, std::move(value));
    data.totalAttributeCount = attributes_.size();
    limits::keepFirst(attributes_, limits.attributeCount, limits.attributeValueLength);
    data.attributes = std::move(attributes_);
    data.totalRecordedLinks = links_.size();
    if (links_.size() > limits.linkCount) links_.resize(limits.linkCount);
    for (auto& link : links_) {
      link.droppedAttributes =
          limits::keepFirst(link.attributes, limits.attributesPerLink, limits.attributeValueLength);
    }
    data.links = std::move(links_);
  }

  if (active_) {
    // Active from before any processor sees it, so that an end there also ends its activity.
    span->activeIn_ = Registry::shared().contextManager();
    span->activeIn_->setCurrentValue(ContextKey::ActiveSpan, span);
  }
  if (sampling.sampled) {
    for (const auto& processor : *state_->processors) {
      if (processor->isStartRequired()) processor->onStart(parent, span);
    }
  }
  return span;
}

std::shared_ptr<Tracer> TracerProvider::get(std::string name, std::optional<std::string> version,
                                            std::optional<std::string> schemaUrl) const {
  auto valid = [](std::optional<std::string> text) -> std::optional<std::string> {
    if (text) return utf8::repaired(std::move(*text));
    return text;
  };
  auto scope = std::make_shared<const InstrumentationScope>(InstrumentationScope{
      utf8::repaired(std::move(name)), valid(std::move(version)), valid(std::move(schemaUrl)), std::nullopt});
  return std::make_shared<Tracer>(state_, std::move(scope));
}

TracerProviderBuilder& TracerProviderBuilder::withResource(Resource resource) {
  resource_ = std::move(resource);
  return *this;
}

TracerProviderBuilder& TracerProviderBuilder::addSpanProcessor(std::shared_ptr<SpanProcessor> processor) {
  if (processor) processors_.push_back(std::move(processor));
  return *this;
}

TracerProviderBuilder& TracerProviderBuilder::withSampler(std::shared_ptr<Sampler> sampler) {
  sampler_ = std::move(sampler);
  return *this;
}

TracerProviderBuilder& TracerProviderBuilder::withClock(std::shared_ptr<const Clock> clock) {
  clock_ = std::move(clock);
  return *this;
}

TracerProviderBuilder& TracerProviderBuilder::withSpanLimits(SpanLimits limits) {
  limits_ = limits;
  return *this;
}

std::shared_ptr<TracerProvider> TracerProviderBuilder::build() const {
  auto state = std::make_shared<TracerState>();
  state->resource = std::make_shared<const Resource>(resource_ ? *resource_ : Resource::sdkDefault());
  state->processors = std::make_shared<const SpanProcessors>(processors_);
  state->sampler = sampler_ ? sampler_ : std::make_shared<AlwaysOnSampler>();
  state->clock = clock_ ? clock_ : Clock::system();
  state->limits = limits_;
  return std::make_shared<TracerProvider>(std::move(state));
}

}  // namespace ztk::platform::otel
