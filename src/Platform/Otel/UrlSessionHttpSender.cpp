#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/Net/UrlSession.h"
#include "Platform/Otel/HttpSender.h"

namespace ztk::platform::otel {

namespace {

// A sender over the platform's URL session: no cookie storage, nothing cached, redirects
// answered as they are. Each request's time-out bounds the whole exchange; the sessions are
// made on first use, one per time-out value, since a session's time-outs are fixed.
class UrlSessionHttpSender final : public HttpSender {
 public:
  HttpResponse post(const HttpRequest& request) override {
    HttpResponse response;
    auto url = Url::parse(request.url);
    if (!url) {
      response.error = "the endpoint is not a URL";
      return response;
    }
    UrlRequest urlRequest(*url);
    urlRequest.method = "POST";
    urlRequest.followRedirects = false;
    urlRequest.body = request.body;
    for (const auto& [name, value] : request.headers) {
      // A name given twice keeps both values, in order, as one field.
      auto [it, inserted] = urlRequest.headers.emplace(name, value);
      if (!inserted) it->second += ", " + value;
    }

    struct Answer {
      std::mutex mutex;
      std::condition_variable done;
      bool finished = false;
      HttpResponse response;
    };
    auto answer = std::make_shared<Answer>();
    auto task =
        session(request.timeout)
            .dataTask(std::move(urlRequest), [answer](std::optional<Bytes>, HttpUrlResponsePtr reply, ErrorPtr error) {
              std::lock_guard lock(answer->mutex);
              if (reply) answer->response.status = static_cast<int>(reply->statusCode);
              // Session errors describe the failure and the URL, never header values.
              if (error) answer->response.error = error->localizedDescription();
              answer->finished = true;
              answer->done.notify_all();
            });
    task->resume();
    // The completion runs exactly once on the session's own queue, at the latest when the
    // time-out has passed, so this wait ends.
    std::unique_lock lock(answer->mutex);
    answer->done.wait(lock, [&] { return answer->finished; });
    return answer->response;
  }

 private:
  UrlSession& session(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    auto& slot = sessions_[timeout];
    if (!slot) {
      UrlSessionConfiguration configuration;
      configuration.cookies = UrlSessionCookies::none();
      configuration.requestTimeout = timeout;
      configuration.resourceTimeout = timeout;
      slot = std::make_unique<UrlSession>(std::move(configuration));
    }
    return *slot;
  }

  std::mutex mutex_;
  std::map<std::chrono::milliseconds, std::unique_ptr<UrlSession>> sessions_;
};

}  // namespace

std::shared_ptr<HttpSender> HttpSender::makeDefault() { return std::make_shared<UrlSessionHttpSender>(); }

}  // namespace ztk::platform::otel
