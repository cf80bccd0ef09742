#include "Platform/Otel/UrlSessionInstrumentation.h"

#include "Platform/Otel/Registry.h"

namespace ztk::platform::otel {

namespace {

// Writes propagated fields into the request's header fields, replacing those of the same
// name; fields that are not valid header text are left out.
class HeaderSetter final : public TextMapSetter {
 public:
  explicit HeaderSetter(HttpHeaderFields& headers) : headers_(headers) {}
  void set(TextMapCarrier&, const std::string& key, const std::string& value) override {
    if (isValidHeaderName(key) && isValidHeaderValue(value)) headers_.insert_or_assign(key, value);
  }

 private:
  HttpHeaderFields& headers_;
};

template <typename Callback, typename... Args>
auto call(const Callback& callback, Args&&... args) {
  using Result = decltype(callback(std::forward<Args>(args)...));
  try {
    return callback(std::forward<Args>(args)...);
  } catch (...) {
    if constexpr (!std::is_void_v<Result>) return Result{};
  }
}

}  // namespace

std::shared_ptr<UrlSessionInstrumentation> UrlSessionInstrumentation::start(
    UrlSessionInstrumentationConfiguration configuration) {
  auto instrumentation = std::make_shared<UrlSessionInstrumentation>(std::move(configuration));
  UrlSession::setTaskObserver(instrumentation);
  return instrumentation;
}

UrlSessionTaskObserver::Outcome UrlSessionInstrumentation::taskCreated(const UrlSession& session, UrlRequest& request) {
  const auto& c = configuration_;
  if (c.shouldInstrument && !call(c.shouldInstrument, request)) return nullptr;
  bool recordPayload = c.shouldRecordPayload && call(c.shouldRecordPayload, session);

  std::shared_ptr<Tracer> tracer = c.tracer;
  Registry& registry = Registry::shared();
  if (!tracer) tracer = registry.tracerProvider()->get("UrlSession");
  std::optional<std::string> name;
  if (c.nameSpan) name = call(c.nameSpan, request);
  SpanBuilder builder = tracer->spanBuilder(name ? *name : request.method);
  builder.setKind(SpanKind::Client)
      .setAttribute("http.request.method", AttributeValue(request.method))
      .setAttribute("url.scheme", AttributeValue(request.url.scheme()))
      .setAttribute("server.address", AttributeValue(request.url.host()))
      .setAttribute("server.port", AttributeValue(static_cast<std::int64_t>(request.url.effectivePort())))
      .setAttribute("url.path", AttributeValue(request.url.path()));
  if (auto parent = registry.activeSpan()) builder.setParent(*parent);
  if (c.spanCustomization) call(c.spanCustomization, request, builder);
  std::shared_ptr<Span> span = builder.startSpan();

  if (!c.shouldInjectTracingHeaders || call(c.shouldInjectTracingHeaders, request)) {
    ContextPropagators propagators = registry.propagators();
    TextMapCarrier unused;
    HeaderSetter setter(request.headers);
    if (propagators.textMapPropagator) propagators.textMapPropagator->inject(span->context(), unused, setter);
    auto baggage = registry.currentBaggage();
    if (baggage && propagators.baggagePropagator) propagators.baggagePropagator->inject(*baggage, unused, setter);
  }
  if (c.injectCustomHeaders) call(c.injectCustomHeaders, request, span);
  if (c.createdRequest) call(c.createdRequest, request, span);

  auto self = shared_from_this();
  return [self, span, recordPayload](const std::optional<Bytes>& body, const HttpUrlResponsePtr& response,
                                     const ErrorPtr& error) {
    const auto& c = self->configuration_;
    std::optional<Bytes> payload = recordPayload ? body : std::nullopt;
    if (response) span->setAttribute("http.response.status_code", AttributeValue(std::int64_t{response->statusCode}));
    if (error) {
      span->setStatus(Status::error(error->localizedDescription()));
      if (c.receivedError) call(c.receivedError, *error, payload, response ? response->statusCode : 0L, span);
    } else if (response) {
      if (response->statusCode >= 400) span->setStatus(Status::error());
      if (c.receivedResponse) call(c.receivedResponse, *response, payload, span);
    }
    span->end();
  };
}

}  // namespace ztk::platform::otel
