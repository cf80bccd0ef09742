#pragma once

#include <memory>
#include <optional>
#include <string>

#include "OtelBridge/OtelSpan.h"
#include "OtelBridge/OtelTracer.h"
#include "Platform/Net/UrlSession.h"
#include "Platform/Otel/UrlSessionInstrumentation.h"

namespace ztk::detail {

// What a caller decides and learns about the requests that the HTTP instrumentation watches;
// called on the sessions' threads, several at once.
class OtelHttpSessionInstrumentationConfigurationImpl {
 public:
  virtual ~OtelHttpSessionInstrumentationConfigurationImpl() = default;
  virtual bool shouldInstrument(const platform::UrlRequest& request) = 0;
  virtual bool shouldRecordPayload(const platform::UrlSession& session) = 0;
  virtual bool shouldInjectTracingHeaders(const platform::UrlRequest& request) = 0;
  // The request is a copy: changes made to it do not reach the request that is sent.
  virtual void injectCustomHeaders(platform::UrlRequest& request, const std::shared_ptr<OtelSpan>& span) = 0;
  // None: the SDK names the span.
  virtual std::optional<std::string> nameSpan(const platform::UrlRequest& request) = 0;
  virtual void spanCustomization(const platform::UrlRequest& request, OtelSpanBuilder& spanBuilder) = 0;
  virtual void createdRequest(const platform::UrlRequest& request, const std::shared_ptr<OtelSpan>& span) = 0;
  virtual void receivedResponse(const platform::HttpUrlResponse& response,
                                const std::optional<platform::Bytes>& dataOrFile,
                                const std::shared_ptr<OtelSpan>& span) = 0;
  virtual void receivedError(const Error& error, const std::optional<platform::Bytes>& dataOrFile,
                             const std::shared_ptr<OtelSpan>& span) = 0;
};

// The SDK's HTTP instrumentation settings whose callbacks all go to one caller's object; the
// SDK's other settings keep their defaults.
class OtelHttpSessionInstrumentationConfiguration {
 public:
  static OtelHttpSessionInstrumentationConfiguration httpSessionInstrumentationConfiguration(
      std::shared_ptr<OtelHttpSessionInstrumentationConfigurationImpl> impl);
  const platform::otel::UrlSessionInstrumentationConfiguration& value() const { return configuration_; }

 private:
  explicit OtelHttpSessionInstrumentationConfiguration(platform::otel::UrlSessionInstrumentationConfiguration c)
      : configuration_(std::move(c)) {}
  platform::otel::UrlSessionInstrumentationConfiguration configuration_;
};

// The SDK's HTTP instrumentation, active for every URL session of the process from its
// creation on.
class OtelHttpSessionInstrumentation {
 public:
  static std::shared_ptr<OtelHttpSessionInstrumentation> httpSessionInstrumentation(
      const OtelHttpSessionInstrumentationConfiguration& configuration);
  const std::shared_ptr<platform::otel::UrlSessionInstrumentation>& value() const { return instrumentation_; }

 private:
  explicit OtelHttpSessionInstrumentation(std::shared_ptr<platform::otel::UrlSessionInstrumentation> instrumentation)
      : instrumentation_(std::move(instrumentation)) {}
  std::shared_ptr<platform::otel::UrlSessionInstrumentation> instrumentation_;
};

}  // namespace ztk::detail
