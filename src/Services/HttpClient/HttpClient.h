#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Net/UrlSession.h"
#include "Services/Rest/RestRequest.h"
#include "Services/Rest/RestSettingsService.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

// One fetch of a page script: the URL request, the script's redirect choice (on the request
// itself, as followRedirects) and what its attempts have learnt. Attempts follow one another.
class HttpRequest {
 public:
  explicit HttpRequest(platform::Url url) : request(std::move(url)) {}

  platform::UrlRequest request;
  std::uint64_t retryCount = 0;
  std::int64_t lastStatusCode = 0;

  bool dontFollowRedirects() const { return !request.followRedirects; }
  void setDontFollowRedirects(bool value) { request.followRedirects = !value; }
  // Once, right away, after the transport's retried statuses.
  bool shouldRetry() const { return retryCount == 0 && isRetriedStatusCode(lastStatusCode); }
};

using HttpRequestPtr = std::shared_ptr<HttpRequest>;

// The HTTP client behind a local-settings script's fetches in the hidden script host. It
// knows nothing of the back-ends: it sends exactly the script's method, header fields and
// body, with the host's user agent and the host's own cookie jar, and hands back the raw
// answer with its response. It shares the transport's proxy, time-outs and one retry, but
// renews no tokens, and maps every non-success status to -10003 with the status.
//
// A script may do no more than a web page's own fetch: only http and https are loaded (the
// session refuses any other scheme, also as a redirect target, with UrlErrorUnsupportedUrl);
// only public addresses are reached, before connecting, after name resolution and on every
// redirect (UrlErrorNonPublicAddress; see platform::PeerPolicy, which the tests' local
// servers lift through UrlSessionTestHooks::allowNonPublicAddresses); a redirect from https
// to http fails (UrlErrorInsecureRedirect); and a header field that a page may not set
// fails the fetch before anything is sent (UrlErrorInvalidRequest, see
// isForbiddenRequestHeader()). Logs name a URL by its scheme and host only, and never hold a
// body: scripts fetch pages with personal data.
//
// The script host owns its client. Fetches may start on any thread; answers are examined on
// the session's queue and completions run on the main queue. A ticket cancelled before the
// fetch completes it with -10004.
class HttpClient {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using Bytes = platform::Bytes;
  using Completion =
      std::function<void(std::optional<Bytes> data, platform::HttpUrlResponsePtr response, ErrorPtr error)>;

  static constexpr std::chrono::seconds kRequestTimeout{30};
  static constexpr std::chrono::seconds kResourceTimeout{60};

  // `cookies`: a cookie jar, UrlSessionCookies::none() for no cookies at all, or
  // UrlSessionCookies::shared() for the platform's shared store. Without a user agent (or an
  // empty one) the device's is used. `testHooks` reach the local back-end in tests.
  HttpClient(platform::UrlSessionCookies cookies, const std::optional<std::string>& userAgent,
             RestSettingsService& settings = RestSettingsService::shared(),
             platform::UrlSessionTestHooks testHooks = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::string userAgent() const;
  // Requests created afterwards carry the new value.
  void setUserAgent(const std::string& userAgent);

  // The script's fetch: its method, header fields (they replace the client's of the same
  // name, "User-Agent" too) and body; redirects followed unless told not to. A URL that does
  // not parse completes with UrlErrorBadUrl, a forbidden header field with
  // UrlErrorInvalidRequest; neither sends anything.
  void sendDataRecvData(const std::string& url, const std::string& method,
                        const std::map<std::string, std::string>& headers, const std::optional<Bytes>& body,
                        bool dontFollowRedirects, TicketPtr ticket, Completion completion);

  // A "GET" request carrying the client's header fields; null when the text is no URL.
  HttpRequestPtr createRequestWithUrl(const std::string& url) const;
  // Sends with the one retry. The completion runs on the session's queue, or at once on the
  // calling thread for a ticket that is already cancelled.
  void startRequest(const HttpRequestPtr& request, TicketPtr ticket, Completion completion);

  // Without an error yet, a status outside 200-299 sets -10003 with the status.
  static void handleResponseErrors(const platform::HttpUrlResponse& response, ErrorPtr& error,
                                   const std::optional<Bytes>& data);
  // The client renews nothing: always false.
  static bool handleUnauthorized();
  static bool isSuccessStatusCode(std::int64_t statusCode) { return statusCode >= 200 && statusCode <= 299; }
  // Whether a script may not set this request header field, as a web page may not: the
  // names the transport or the browser alone decide (Host, Content-Length, Connection,
  // Transfer-Encoding, Origin, Referer and the rest of the Fetch standard's list, every
  // "Proxy-" and "Sec-" name), "Cookie" when the client's jar owns the cookies, and the
  // method-override fields when they name CONNECT, TRACE or TRACK. Names in any letter case.
  static bool isForbiddenRequestHeader(std::string_view name, std::string_view value, bool jarOwnsCookies);

  // Lets the running fetches finish on the current session and drops it; the next fetch
  // builds a new one.
  void invalidateSession();

 private:
  static void send(const std::shared_ptr<platform::UrlSession>& session, const HttpRequestPtr& request,
                   TicketPtr ticket, Completion completion);
  std::shared_ptr<platform::UrlSession> currentSession();
  void setupSession();

  RestSettingsService& settings_;
  const platform::UrlSessionCookies cookies_;
  const platform::UrlSessionTestHooks testHooks_;
  RestSettingsService::ObserverId observerId_ = 0;

  mutable std::mutex mutex_;
  platform::HttpHeaderFields headers_;  // "User-Agent" only
  std::shared_ptr<platform::UrlSession> session_;
};

}  // namespace ztk::detail
