#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ztk::platform::otel {

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{10000};
};

struct HttpResponse {
  // The HTTP status, or 0 when no answer came (refused, unreachable, timed out).
  int status = 0;
  // Why no answer came; never carries header values.
  std::string error;
};

// Posts one request and waits for its answer on the calling thread. The OTLP exporters send
// through it; implementations keep no cookies and no cache, and follow no redirects.
class HttpSender {
 public:
  virtual ~HttpSender() = default;
  virtual HttpResponse post(const HttpRequest& request) = 0;

  // The platform's default sender, over the platform URL session; each request carries its
  // own time-out, which bounds the whole exchange.
  static std::shared_ptr<HttpSender> makeDefault();
};

}  // namespace ztk::platform::otel
