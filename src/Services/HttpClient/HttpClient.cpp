#include "Services/HttpClient/HttpClient.h"

#include "Common/Errors.h"
#include "Common/UserAgentService.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"
#include "Platform/Net/UrlError.h"

namespace ztk::detail {

namespace {

constexpr const char* kUserAgent = "User-Agent";

// What the logs say of a URL: its scheme and host; paths and queries may hold personal data.
std::string origin(const platform::Url& url) { return url.scheme() + "://" + url.host(); }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && platform::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmedHttpSpace(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Whether a comma-separated list of methods names one that a page may not use.
bool namesForbiddenMethod(std::string_view methods) {
  while (true) {
    const auto comma = methods.find(',');
    const std::string_view method = trimmedHttpSpace(methods.substr(0, comma));
    for (const char* forbidden : {"CONNECT", "TRACE", "TRACK"}) {
      if (platform::equalsIgnoringCase(method, forbidden)) return true;
    }
    if (comma == std::string_view::npos) return false;
    methods.remove_prefix(comma + 1);
  }
}

}  // namespace

HttpClient::HttpClient(platform::UrlSessionCookies cookies, const std::optional<std::string>& userAgent,
                       RestSettingsService& settings, platform::UrlSessionTestHooks testHooks)
    : settings_(settings), cookies_(std::move(cookies)), testHooks_(std::move(testHooks)) {
  observerId_ = settings_.addObserver([this](const std::string& key) {
    if (key == RestSettingsService::kProxyHostKey || key == RestSettingsService::kProxyPortKey) setupSession();
  });
  setupSession();
  headers_[kUserAgent] = userAgent && !userAgent->empty() ? *userAgent : UserAgentService::shared().userAgent();
}

HttpClient::~HttpClient() { settings_.removeObserver(observerId_); }

std::string HttpClient::userAgent() const {
  std::lock_guard lock(mutex_);
  auto it = headers_.find(kUserAgent);
  return it == headers_.end() ? std::string() : it->second;
}

void HttpClient::setUserAgent(const std::string& userAgent) {
  std::lock_guard lock(mutex_);
  headers_[kUserAgent] = userAgent;
}

void HttpClient::setupSession() {
  auto configuration = platform::UrlSessionConfiguration::defaultConfiguration();
  configuration.proxy = settings_.sessionProxy();
  configuration.cookies = cookies_;
  configuration.requestTimeout = kRequestTimeout;
  configuration.resourceTimeout = kResourceTimeout;
  configuration.testHooks = testHooks_;
  configuration.peerPolicy.publicAddressesOnly = true;
  configuration.peerPolicy.refuseInsecureRedirects = true;
  auto session = std::make_shared<platform::UrlSession>(std::move(configuration));
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
}

std::shared_ptr<platform::UrlSession> HttpClient::currentSession() {
  {
    std::lock_guard lock(mutex_);
    if (session_) return session_;
  }
  setupSession();
  std::lock_guard lock(mutex_);
  return session_;
}

void HttpClient::invalidateSession() {
  std::lock_guard lock(mutex_);
  session_.reset();
}

HttpRequestPtr HttpClient::createRequestWithUrl(const std::string& url) const {
  auto parsed = platform::Url::parse(url);
  if (!parsed) return nullptr;
  auto request = std::make_shared<HttpRequest>(*parsed);
  std::lock_guard lock(mutex_);
  request->request.headers = headers_;
  return request;
}

void HttpClient::sendDataRecvData(const std::string& url, const std::string& method,
                                  const std::map<std::string, std::string>& headers, const std::optional<Bytes>& body,
                                  bool dontFollowRedirects, TicketPtr ticket, Completion completion) {
  auto finish = [completion](std::optional<Bytes> data, platform::HttpUrlResponsePtr response, ErrorPtr error) {
    platform::MainQueue::shared().post(
        [completion, data = std::move(data), response = std::move(response), error = std::move(error)]() mutable {
          if (completion) completion(std::move(data), std::move(response), std::move(error));
        });
  };
  auto request = createRequestWithUrl(url);
  if (!request) {
    finish(std::nullopt, nullptr, platform::makeUrlError(platform::UrlErrorBadUrl, "The URL is not valid."));
    return;
  }
  for (const auto& [name, value] : headers) {
    if (isForbiddenRequestHeader(name, value, cookies_.storage != nullptr)) {
      finish(std::nullopt, nullptr,
             platform::makeUrlError(platform::UrlErrorInvalidRequest,
                                    "A script may not set the request header field '" + name.substr(0, 64) + "'."));
      return;
    }
  }
  request->request.method = method;
  request->setDontFollowRedirects(dontFollowRedirects);
  for (const auto& [name, value] : headers) request->request.headers[name] = value;
  if (body) request->request.body = *body;
  startRequest(request, std::move(ticket), finish);
}

void HttpClient::startRequest(const HttpRequestPtr& request, TicketPtr ticket, Completion completion) {
  send(currentSession(), request, std::move(ticket), std::move(completion));
}

// Holds no reference to the client, so that a fetch (and its retry) may outlive it.
void HttpClient::send(const std::shared_ptr<platform::UrlSession>& session, const HttpRequestPtr& request,
                      TicketPtr ticket, Completion completion) {
  if (!ticket) ticket = CancellationTicket::none();
  if (ticket->isCancellationRequested()) {
    if (completion) completion(std::nullopt, nullptr, Errors::createErrorOperationCanceled());
    return;
  }
  auto taskSlot = std::make_shared<std::weak_ptr<platform::UrlSessionDataTask>>();
  auto task = session->dataTask(
      request->request, [session, request, ticket, completion, taskSlot](
                            std::optional<Bytes> data, platform::HttpUrlResponsePtr response, ErrorPtr error) {
        if (auto finished = taskSlot->lock()) ticket->removeTask(finished);
        if (error) {
          ZTK_LOG_ERROR("dataTaskWithRequest error - {}", error->localizedDescription());
          if (platform::isCancelledUrlError(error)) error = Errors::createErrorOperationCanceled();
        }
        if (response) {
          handleResponseErrors(*response, error, data);
          const std::int64_t previousStatus = request->lastStatusCode;
          request->lastStatusCode = response->statusCode;
          if (!isSuccessStatusCode(response->statusCode)) {
            ZTK_LOG_ERROR("dataTaskWithRequest {} request {} failed with status {}", request->request.method,
                          origin(request->request.url), response->statusCode);
            if (response->statusCode == 401 && previousStatus != 401) handleUnauthorized();
          }
          if (request->shouldRetry()) {
            ++request->retryCount;
            send(session, request, ticket, completion);
            return;
          }
        }
        if (completion) completion(std::move(data), std::move(response), std::move(error));
      });
  *taskSlot = task;
  ticket->addTask(task);
  task->resume();
}

void HttpClient::handleResponseErrors(const platform::HttpUrlResponse& response, ErrorPtr& error,
                                      const std::optional<Bytes>&) {
  if (error || isSuccessStatusCode(response.statusCode)) return;
  error = Errors::createErrorNetworkRequestFailed(response.statusCode);
}

bool HttpClient::handleUnauthorized() { return false; }

bool HttpClient::isForbiddenRequestHeader(std::string_view name, std::string_view value, bool jarOwnsCookies) {
  static constexpr const char* forbidden[] = {"Accept-Charset",
                                              "Accept-Encoding",
                                              "Connection",
                                              "Content-Length",
                                              "Cookie2",
                                              "Date",
                                              "DNT",
                                              "Expect",
                                              "Host",
                                              "Keep-Alive",
                                              "Origin",
                                              "Referer",
                                              "Set-Cookie",
                                              "TE",
                                              "Trailer",
                                              "Transfer-Encoding",
                                              "Upgrade",
                                              "Via"};
  for (const char* forbiddenName : forbidden) {
    if (platform::equalsIgnoringCase(name, forbiddenName)) return true;
  }
  if (jarOwnsCookies && platform::equalsIgnoringCase(name, "Cookie")) return true;
  for (const char* prefix : {"Proxy-", "Sec-", "Access-Control-Request-"}) {
    if (startsWithIgnoringCase(name, prefix)) return true;
  }
  for (const char* methodOverride : {"X-HTTP-Method", "X-HTTP-Method-Override", "X-Method-Override"}) {
    if (platform::equalsIgnoringCase(name, methodOverride)) return namesForbiddenMethod(value);
  }
  return false;
}

}  // namespace ztk::detail
