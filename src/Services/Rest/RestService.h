#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Common/DeferredText.h"
#include "Platform/Device/Device.h"
#include "Platform/Net/UrlSession.h"
#include "Services/Rest/RestRequest.h"
#include "Services/Rest/RestSettingsService.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::detail {

// The header values the transport reads once, at its creation.
struct RestStartupValues {
  // Asked for at the first request, not at the transport's creation: the user agent may
  // still be being worked out then.
  DeferredText userAgent;
  std::string os;
  std::string device;
  std::string deviceId;
  std::string app;
  std::string appVersion;
  std::string locale;
  std::string sdk;
  std::string sdkVersion;

  // From the device services, the user store and the host's and the SDK's bundles; the
  // user-agent service first, then the rest in the order of the fields.
  static RestStartupValues fromServices();
};

// The one HTTP transport to the content and account back-ends (and to image hosts). It
// stamps each request with the header set of its host, sends it with one of five verbs,
// turns HTTP statuses into the SDK's errors, retries once on a fixed set of statuses and
// renews the user's tokens once for all requests that a controlled host refuses with 401.
//
// Controlled hosts (an https URL whose host ends in a controlled suffix) receive the nine
// start-up headers, the SDK key, the API key when set, and the bearer token; such requests
// do not follow redirects, so these never reach another host. Every other host receives
// "User-Agent" alone. Tokens and keys are never logged.
//
// Answers are examined on the session's serial callback queue; every verb's completion runs
// on the main queue.
class RestService {
 public:
  using Bytes = platform::Bytes;
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using StartCompletion =
      std::function<void(std::optional<Bytes> data, platform::HttpUrlResponsePtr response, ErrorPtr error)>;
  using DataCompletion = std::function<void(std::optional<Bytes> data, ErrorPtr error)>;
  using JsonCompletion = std::function<void(std::optional<Json> json, ErrorPtr error)>;
  using TokensCompletion = std::function<void(UserTokensPtr tokens)>;

  static constexpr std::chrono::seconds kRequestTimeout{30};
  static constexpr std::chrono::seconds kResourceTimeout{60};
  // The largest answer kept, 16 MiB. The largest answers are the content, search and browse
  // lists, which the back-end sends whole (no paging): a content item with every field
  // filled is about 1.8 KB of JSON, so this holds some 9,000 of them, and 10,000 typical
  // items (about 4.4 MB) with room to spare; images are far smaller. A larger answer fails
  // as a transport error instead of growing the process.
  static constexpr std::size_t kMaximumAnswerSize = std::size_t{16} << 20;
  // What a JSON answer may decode into, checked before it is decoded: a value costs memory
  // by its count more than by its bytes ("[{},{},...]" is 3 bytes an element, and each
  // element becomes a record of about a kilobyte), so the byte limit alone lets 16 MiB grow
  // into gigabytes. At most 100,000 elements in any one list or object (ten times the
  // largest content list, and a catalogue of 100,000 channels) and 1,000,000 values in all
  // (those 100,000 channels with a few fields each; 10,000 full content items take about
  // 250,000). A larger answer fails like one over the byte limit, with the URL error
  // UrlErrorDataLengthExceedsMaximum, and nothing of it is decoded.
  static constexpr std::size_t kMaximumAnswerListLength = 100'000;
  static constexpr std::size_t kMaximumAnswerValues = 1'000'000;
  // How long the host's token delegate may take to answer before the renewal ends without
  // tokens: long enough for a host to sign its user in again, short enough that refused
  // calls, and the calls queued behind them, do not wait for good.
  static constexpr std::chrono::seconds kTokenRenewalTimeout{60};

  // Created once, on the main thread, on first use; never destroyed.
  static RestService& shared();

  // `testHooks` reach the local back-end in tests; production passes none.
  RestService(RestSettingsService& settings, RestStartupValues values, platform::UrlSessionTestHooks testHooks = {});
  ~RestService();
  RestService(const RestService&) = delete;
  RestService& operator=(const RestService&) = delete;

  static std::string getOSHeader();
  static std::string getDeviceHeader(platform::UserInterfaceIdiom idiom);
  // "Bearer <token>", none for a missing or empty token.
  static std::optional<std::string> getAuthorizationHeader(const std::optional<std::string>& accessToken);

  // A "GET" request with the header set of its host; null when the text is no URL.
  RestRequestPtr createRequestWithUrl(const std::string& url, bool includeAuthorization);
  // Sends the request with retry, status mapping and renewal. The first request to a
  // back-end before the host's first configure() logs a warning that the SDK is not
  // configured. A transport failure is logged with its description (for a server
  // certificate that no trusted CA signed, while SSL_CERT_FILE is not set, with how a
  // development back-end's CA is trusted). The error handed on says the same under
  // LocalizedFailureReasonKey: how a development CA is trusted, or, for any failure but a
  // cancellation of a back-end request sent before configure(), that configure() comes
  // first (which wins). The completion runs once, on the session's
  // callback queue; at once on the calling thread for a ticket that is already cancelled
  // (-10004, nothing sent); on the ticket's queue for a call cancelled while it waits for a
  // renewal (-10004, not sent again).
  void startRequest(const RestRequestPtr& request, TicketPtr ticket, StartCompletion completion);

  // Maps the answer's status to an error unless `error` already holds one.
  static void handleCDSResponseErrors(const platform::HttpUrlResponse& response, ErrorPtr& error,
                                      const std::optional<Bytes>& data);
  static bool isSuccessStatusCode(std::int64_t statusCode);
  static void raiseServerError(const std::optional<std::string>& title, const std::optional<std::string>& message);
  static void raiseServerUIError(const std::optional<std::string>& title, const std::optional<std::string>& message);
  static void logServerError(const std::optional<std::string>& title, const std::optional<std::string>& message);

  // Verbs with bytes in and out. Without bytes nothing is sent as a body.
  void sendDataRecvData(const std::string& url, const std::string& method,
                        const std::optional<std::string>& contentType, const std::optional<Bytes>& data,
                        TicketPtr ticket, DataCompletion completion);
  void getRecvData(const std::string& url, TicketPtr ticket, DataCompletion completion);
  void postDataRecvData(const std::string& url, const std::optional<std::string>& contentType,
                        const std::optional<Bytes>& data, TicketPtr ticket, DataCompletion completion);
  void putDataRecvData(const std::string& url, const std::optional<std::string>& contentType,
                       const std::optional<Bytes>& data, TicketPtr ticket, DataCompletion completion);
  void patchDataRecvData(const std::string& url, const std::optional<std::string>& contentType,
                         const std::optional<Bytes>& data, TicketPtr ticket, DataCompletion completion);
  void deleteDataRecvData(const std::string& url, const std::optional<std::string>& contentType,
                          const std::optional<Bytes>& data, TicketPtr ticket, DataCompletion completion);

  // Verbs with bytes in and JSON out: the answer read as JSON when there is no error (a
  // body that is not JSON gives none and no error).
  void sendDataRecvJson(const std::string& url, const std::string& method,
                        const std::optional<std::string>& contentType, const std::optional<Bytes>& data,
                        TicketPtr ticket, JsonCompletion completion);
  void getRecvJson(const std::string& url, TicketPtr ticket, JsonCompletion completion);
  void postDataRecvJson(const std::string& url, const std::optional<std::string>& contentType,
                        const std::optional<Bytes>& data, TicketPtr ticket, JsonCompletion completion);
  void putDataRecvJson(const std::string& url, const std::optional<std::string>& contentType,
                       const std::optional<Bytes>& data, TicketPtr ticket, JsonCompletion completion);
  void patchDataRecvJson(const std::string& url, const std::optional<std::string>& contentType,
                         const std::optional<Bytes>& data, TicketPtr ticket, JsonCompletion completion);
  void deleteDataRecvJson(const std::string& url, const std::optional<std::string>& contentType,
                          const std::optional<Bytes>& data, TicketPtr ticket, JsonCompletion completion);

  // Verbs with JSON in and out ("application/json"; none is sent as JSON null).
  void sendJsonRecvJson(const std::string& url, const std::string& method, const std::optional<Json>& json,
                        TicketPtr ticket, JsonCompletion completion);
  void postJsonRecvJson(const std::string& url, const std::optional<Json>& json, TicketPtr ticket,
                        JsonCompletion completion);
  void putJsonRecvJson(const std::string& url, const std::optional<Json>& json, TicketPtr ticket,
                       JsonCompletion completion);
  void patchJsonRecvJson(const std::string& url, const std::optional<Json>& json, TicketPtr ticket,
                         JsonCompletion completion);
  void deleteJsonRecvJson(const std::string& url, const std::optional<Json>& json, TicketPtr ticket,
                          JsonCompletion completion);

  // Token renewal. renewTokensLimited joins the failed tokens' renewal, starting one when
  // none runs; the continuation runs later, once, on the main queue.
  void renewTokensLimited(const UserTokensPtr& failedTokens, TokensCompletion continuation);
  // One renewal: the SDK's refresh call first, the host's token delegate second.
  void renewTokens(const UserTokensPtr& oldTokens, TokensCompletion completion);
  void renewTokensFrontend(const UserTokensPtr& oldTokens, TokensCompletion completion);
  void renewTokensBackend(const UserTokensPtr& oldTokens, TokensCompletion completion);

  // The host's time to answer a renewal (kTokenRenewalTimeout unless set), measured by the
  // main queue's clock. A time of zero or below restores the default.
  std::chrono::milliseconds tokenRenewalTimeout() const;
  void setTokenRenewalTimeout(std::chrono::milliseconds timeout);

  // The session requests are sent on now; replaced whenever the proxy settings change.
  std::shared_ptr<platform::UrlSession> session() const;

 private:
  void setupSession();
  void send(const std::string& url, const std::string& method, const std::optional<std::string>& contentType,
            const std::optional<Bytes>& data, TicketPtr ticket, DataCompletion completion);
  void finishRenewal(const UserTokensPtr& failedTokens, const UserTokensPtr& newTokens);
  // Holds a refused request until the renewal resumes it, or its ticket is cancelled.
  void waitForRenewal(const RestRequestPtr& request, const TicketPtr& ticket, const StartCompletion& completion,
                      std::optional<Bytes> data, platform::HttpUrlResponsePtr response, ErrorPtr error);

  RestSettingsService& settings_;
  const platform::UrlSessionTestHooks testHooks_;
  // Every start-up header but "User-Agent", which each request takes from userAgent_.
  platform::HttpHeaderFields headersControlled_;
  DeferredText userAgent_;
  RestSettingsService::ObserverId observerId_ = 0;

  mutable std::mutex sessionMutex_;
  std::shared_ptr<platform::UrlSession> session_;

  // The renewal's waiting list, last replaced tokens and their lock.
  std::recursive_mutex renewalMutex_;
  std::vector<RestRequestContinuer> pendingRenewal_;
  UserTokensPtr lastRenewedUserTokens_;
  std::atomic<std::int64_t> tokenRenewalTimeoutMs_{
      std::chrono::duration_cast<std::chrono::milliseconds>(kTokenRenewalTimeout).count()};
  // Whether a request to a back-end has said that the host has not configured the SDK yet:
  // said once, by the first such request.
  std::atomic<bool> notConfiguredSaid_{false};
};

}  // namespace ztk::detail
