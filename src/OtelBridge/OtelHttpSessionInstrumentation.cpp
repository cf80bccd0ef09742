#include "OtelBridge/OtelHttpSessionInstrumentation.h"

namespace ztk::detail {

namespace {

std::shared_ptr<OtelSpan> bridged(const std::shared_ptr<platform::otel::Span>& span) {
  return span ? std::make_shared<OtelSpan>(span) : nullptr;
}

}  // namespace

OtelHttpSessionInstrumentationConfiguration
OtelHttpSessionInstrumentationConfiguration::httpSessionInstrumentationConfiguration(
    std::shared_ptr<OtelHttpSessionInstrumentationConfigurationImpl> impl) {
  platform::otel::UrlSessionInstrumentationConfiguration c;
  if (!impl) return OtelHttpSessionInstrumentationConfiguration(std::move(c));
  c.shouldInstrument = [impl](const platform::UrlRequest& request) { return impl->shouldInstrument(request); };
  c.shouldRecordPayload = [impl](const platform::UrlSession& session) { return impl->shouldRecordPayload(session); };
  c.shouldInjectTracingHeaders = [impl](const platform::UrlRequest& request) {
    return impl->shouldInjectTracingHeaders(request);
  };
  c.injectCustomHeaders = [impl](platform::UrlRequest& request, const std::shared_ptr<platform::otel::Span>& span) {
    platform::UrlRequest copy = request;
    impl->injectCustomHeaders(copy, bridged(span));
  };
  c.nameSpan = [impl](const platform::UrlRequest& request) { return impl->nameSpan(request); };
  c.spanCustomization = [impl](const platform::UrlRequest& request, platform::otel::SpanBuilder& builder) {
    OtelSpanBuilder bridge = OtelSpanBuilder::over(builder);
    impl->spanCustomization(request, bridge);
  };
  c.createdRequest = [impl](const platform::UrlRequest& request, const std::shared_ptr<platform::otel::Span>& span) {
    impl->createdRequest(request, bridged(span));
  };
  c.receivedResponse = [impl](const platform::HttpUrlResponse& response, const std::optional<platform::Bytes>& data,
                              const std::shared_ptr<platform::otel::Span>& span) {
    impl->receivedResponse(response, data, bridged(span));
  };
  // The HTTP status is not passed on.
  c.receivedError = [impl](const Error& error, const std::optional<platform::Bytes>& data, long,
                           const std::shared_ptr<platform::otel::Span>& span) {
    impl->receivedError(error, data, bridged(span));
  };
  return OtelHttpSessionInstrumentationConfiguration(std::move(c));
}

std::shared_ptr<OtelHttpSessionInstrumentation> OtelHttpSessionInstrumentation::httpSessionInstrumentation(
    const OtelHttpSessionInstrumentationConfiguration& configuration) {
  return std::shared_ptr<OtelHttpSessionInstrumentation>(
      new OtelHttpSessionInstrumentation(platform::otel::UrlSessionInstrumentation::start(configuration.value())));
}

}  // namespace ztk::detail
