#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Net/UrlSession.h"
#include "Platform/Otel/Tracer.h"

namespace ztk::platform::otel {

// What the HTTP instrumentation asks and tells its user; every callback may be empty, which
// means its default (instrument every request, record no payload, inject the tracing
// headers, the SDK's span name, nothing told).
struct UrlSessionInstrumentationConfiguration {
  std::function<bool(const UrlRequest&)> shouldInstrument;
  std::function<bool(const UrlSession&)> shouldRecordPayload;
  std::function<bool(const UrlRequest&)> shouldInjectTracingHeaders;
  // May change the request that is sent.
  std::function<void(UrlRequest&, const std::shared_ptr<Span>&)> injectCustomHeaders;
  // None: the SDK's name, the request's method.
  std::function<std::optional<std::string>(const UrlRequest&)> nameSpan;
  std::function<void(const UrlRequest&, SpanBuilder&)> spanCustomization;
  std::function<void(const UrlRequest&, const std::shared_ptr<Span>&)> createdRequest;
  // The body when payloads of the session are recorded and the answer has one.
  std::function<void(const HttpUrlResponse&, const std::optional<Bytes>&, const std::shared_ptr<Span>&)>
      receivedResponse;
  // The HTTP status, 0 without an answer.
  std::function<void(const Error&, const std::optional<Bytes>&, long, const std::shared_ptr<Span>&)> receivedError;
  // None: the registry's tracer provider's tracer "UrlSession" at each request.
  std::shared_ptr<Tracer> tracer;
};

// Instruments the data tasks of every URL session of the process from its start: a client
// span per instrumented request (a child of the span active in the registry's context),
// named by the configuration or by the method, with "http.request.method", "url.scheme",
// "server.address", "server.port" and "url.path" (never the query, which may carry secrets,
// nor credentials); the registry's propagators inject the span's context and the current
// baggage into the request's header fields; the answer sets "http.response.status_code" and
// an error status for 4xx and 5xx, a failure an error status with its description; then the
// span ends. The latest instrumentation started is the one that watches. Callbacks that
// throw are dropped; the request goes on.
class UrlSessionInstrumentation final : public UrlSessionTaskObserver,
                                        public std::enable_shared_from_this<UrlSessionInstrumentation> {
 public:
  static std::shared_ptr<UrlSessionInstrumentation> start(UrlSessionInstrumentationConfiguration configuration);

  explicit UrlSessionInstrumentation(UrlSessionInstrumentationConfiguration configuration)
      : configuration_(std::move(configuration)) {}
  const UrlSessionInstrumentationConfiguration& configuration() const { return configuration_; }

  Outcome taskCreated(const UrlSession& session, UrlRequest& request) override;

 private:
  const UrlSessionInstrumentationConfiguration configuration_;
};

}  // namespace ztk::platform::otel
