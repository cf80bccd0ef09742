#include "Services/Rest/RestService.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <span>
#include <utility>

#include "Common/BundleResources.h"
#include "Common/DeviceInfoService.h"
#include "Common/Errors.h"
#include "Common/JsonConvert.h"
#include "Common/UserAgentService.h"
#include "Model/RecordFields.h"
#include "Platform/Bundle/HostBundle.h"
#include "Platform/Codec/BoundedDecode.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"
#include "Platform/Net/UrlError.h"
#include "Services/Rest/RestException.h"
#include "Services/Settings/UserStoreService.h"
#include "ZandrelTetherKit/Errors.h"
#include "ZandrelTetherKit/Version.h"

namespace ztk::detail {

namespace {

using platform::HttpUrlResponse;
using platform::HttpUrlResponsePtr;
using platform::MainQueue;

constexpr const char* kAuthorization = "Authorization";

std::string infoText(const Json& info, const char* key) {
  if (!info.is_object()) return {};
  auto it = info.find(key);
  return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string orNull(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

// The JSON value of an answer (none when it is not JSON), or the size error when it would
// decode into more than an answer may (see kMaximumAnswerListLength).
std::pair<std::optional<Json>, ErrorPtr> readJson(const std::optional<platform::Bytes>& data, const std::string& url) {
  if (!data) return {};
  const auto extent =
      platform::measureJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (extent.largestContainer > RestService::kMaximumAnswerListLength ||
      extent.values > RestService::kMaximumAnswerValues) {
    return {std::nullopt,
            platform::makeUrlError(
                platform::UrlErrorDataLengthExceedsMaximum,
                "The answer holds more than the " + std::to_string(RestService::kMaximumAnswerListLength) +
                    " elements in a list or the " + std::to_string(RestService::kMaximumAnswerValues) +
                    " values in all that this client accepts.",
                url)};
  }
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
  return {JsonConvert::deserializeFromData(bytes), nullptr};
}

// Sets a header, or leaves it out when there is no value to send.
void putHeader(platform::HttpHeaderFields& headers, const char* name, const std::string& value) {
  if (!value.empty()) headers[name] = value;
}

}  // namespace

bool RestRequest::shouldRetry() const { return retryCount == 0 && isRetriedStatusCode(lastStatusCode); }

RestStartupValues RestStartupValues::fromServices() {
  RestStartupValues v;
  v.userAgent = DeferredText([service = &UserAgentService::shared()] { return service->userAgent(); });
  v.os = RestService::getOSHeader();
  v.device = RestService::getDeviceHeader(platform::Device::current()->userInterfaceIdiom());
  v.deviceId = UserStoreService::shared().getUniqueDeviceID();
  const Json info = platform::HostBundle::shared().infoDictionary();
  v.app = infoText(info, "CFBundleIdentifier");
  v.appVersion = infoText(info, "CFBundleVersion");
  const auto locales = DeviceInfoService::shared().getLocales();
  for (std::size_t i = 0; i < locales.size(); ++i) v.locale += (i ? "," : "") + locales[i];
  v.sdk = ZTK_ERROR_DOMAIN;
  v.sdkVersion = ZTK_VERSION_STRING;
  return v;
}

RestService& RestService::shared() {
  static auto* instance = new RestService(RestSettingsService::shared(), RestStartupValues::fromServices());
  return *instance;
}

RestService::RestService(RestSettingsService& settings, RestStartupValues values,
                         platform::UrlSessionTestHooks testHooks)
    : settings_(settings), testHooks_(std::move(testHooks)), userAgent_(std::move(values.userAgent)) {
  observerId_ = settings_.addObserver([this](const std::string& key) {
    if (key == RestSettingsService::kProxyHostKey || key == RestSettingsService::kProxyPortKey) setupSession();
  });
  setupSession();
  putHeader(headersControlled_, "x-kvr-os", values.os);
  putHeader(headersControlled_, "x-kvr-device", values.device);
  putHeader(headersControlled_, "x-kvr-device-id", values.deviceId);
  putHeader(headersControlled_, "x-kvr-app", values.app);
  putHeader(headersControlled_, "x-kvr-app-version", values.appVersion);
  putHeader(headersControlled_, "x-kvr-locale", values.locale);
  putHeader(headersControlled_, "x-kvr-sdk", values.sdk);
  putHeader(headersControlled_, "x-kvr-sdk-version", values.sdkVersion);
}

RestService::~RestService() { settings_.removeObserver(observerId_); }

std::string RestService::getOSHeader() { return "ios"; }

std::string RestService::getDeviceHeader(platform::UserInterfaceIdiom idiom) {
  switch (idiom) {
    case platform::UserInterfaceIdiom::Phone:
      return "iphone";
    case platform::UserInterfaceIdiom::Pad:
      return "ipad";
    case platform::UserInterfaceIdiom::TV:
      return "appletv";
    default:
      return "unknown";
  }
}

std::optional<std::string> RestService::getAuthorizationHeader(const std::optional<std::string>& accessToken) {
  if (!accessToken || accessToken->empty()) return std::nullopt;
  return "Bearer " + *accessToken;
}

std::shared_ptr<platform::UrlSession> RestService::session() const {
  std::lock_guard lock(sessionMutex_);
  return session_;
}

void RestService::setupSession() {
  auto configuration = platform::UrlSessionConfiguration::defaultConfiguration();
  configuration.proxy = settings_.sessionProxy();
  configuration.requestTimeout = kRequestTimeout;
  configuration.resourceTimeout = kResourceTimeout;
  configuration.maximumAnswerSize = kMaximumAnswerSize;
  configuration.testHooks = testHooks_;
  auto session = std::make_shared<platform::UrlSession>(std::move(configuration));
  std::lock_guard lock(sessionMutex_);
  session_ = std::move(session);
}

RestRequestPtr RestService::createRequestWithUrl(const std::string& url, bool includeAuthorization) {
  auto parsed = platform::Url::parse(url);
  if (!parsed) return nullptr;
  auto request = std::make_shared<RestRequest>(*parsed);
  request->sendsCredentials = parsed->scheme() == "https" && settings_.isControlledDomain(*parsed);
  if (request->sendsCredentials) {
    auto& headers = request->request.headers;
    headers = headersControlled_;
    putHeader(headers, "User-Agent", userAgent_.get());
    headers["x-kvr-sdk-key"] = settings_.appToken();
    if (auto apiKey = settings_.apiKey(); apiKey && !apiKey->empty()) headers["x-kvr-api-key"] = *apiKey;
    if (includeAuthorization) {
      auto tokens = settings_.userTokens();
      if (auto bearer = getAuthorizationHeader(tokens ? tokens->AccessToken() : std::nullopt)) {
        headers[kAuthorization] = *bearer;
      }
      request->userTokens = std::move(tokens);
    }
    // The SDK's headers stay with the host they were meant for.
    request->request.followRedirects = false;
  } else {
    putHeader(request->request.headers, "User-Agent", userAgent_.get());
  }
  return request;
}

void RestService::startRequest(const RestRequestPtr& request, TicketPtr ticket, StartCompletion completion) {
  if (!ticket) ticket = CancellationTicket::none();
  if (ticket->isCancellationRequested()) {
    if (completion) completion(std::nullopt, nullptr, Errors::createErrorOperationCanceled());
    return;
  }
  // Before configure() the host's calls reach the built-in back-end hosts without a key,
  // tokens or proxy, and fail in ways that do not name the cause ("Could not resolve host").
  const bool unconfigured = request->sendsCredentials && !settings_.isConfigured();
  if (unconfigured && !notConfiguredSaid_.exchange(true)) {
    ZTK_LOG_WARN(
        "The SDK is not configured yet: call Connect::configure() first. Until then requests go to the built-in "
        "back-end hosts ({}) without an API key, user tokens or proxy",
        request->request.url.host());
  }
  auto session = this->session();
  auto taskSlot = std::make_shared<std::weak_ptr<platform::UrlSessionDataTask>>();
  auto task =
      session->dataTask(request->request, [this, request, ticket, completion, taskSlot, unconfigured](
                                              std::optional<Bytes> data, HttpUrlResponsePtr response, ErrorPtr error) {
        if (auto finished = taskSlot->lock()) ticket->removeTask(finished);
        // What the host can do about a failure, when the SDK knows, goes on the error it
        // receives (the failure reason), not only into the log a host may not show.
        const char* reasonKey = nullptr;
        if (error) {
          const std::string certificateHint = platform::UrlSession::untrustedCertificateHint(error);
          ZTK_LOG_FAILURE(error, "dataTaskWithRequest error - {}{}", error->localizedDescription(), certificateHint);
          if (platform::isCancelledUrlError(error)) error = Errors::createErrorOperationCanceled();
          if (!certificateHint.empty()) reasonKey = BRUntrustedCertificateReason;
        }
        if (response) handleCDSResponseErrors(*response, error, data);
        if (unconfigured && !Errors::isCancellation(error)) reasonKey = BRNotConfiguredReason;
        if (error && reasonKey) {
          if (auto reason = BundleResources::localizedText(reasonKey); !reason.empty()) {
            error = Errors::withFailureReason(error, std::move(reason));
          }
        }
        if (response) {
          const std::int64_t previousStatus = request->lastStatusCode;
          request->lastStatusCode = response->statusCode;
          if (!isSuccessStatusCode(response->statusCode)) {
            // The scheme and host only: paths and queries hold search phrases and image names.
            ZTK_LOG_ERROR("dataTaskWithRequest {} request {}://{} failed with status {}", request->request.method,
                          request->request.url.scheme(), request->request.url.host(), response->statusCode);
            // Only a host that was given the user's tokens can have refused them.
            if (response->statusCode == 401 && previousStatus != 401 && request->sendsCredentials) {
              waitForRenewal(request, ticket, completion, std::move(data), std::move(response), std::move(error));
              return;
            }
          }
          if (request->shouldRetry()) {
            ++request->retryCount;
            startRequest(request, ticket, completion);
            return;
          }
        }
        if (completion) completion(std::move(data), std::move(response), std::move(error));
      });
  *taskSlot = task;
  ticket->addTask(task);
  task->resume();
}

namespace {

// A refused request while it waits for the renewal. Registered with the call's ticket, so
// that cancelling the call ends the wait at once; whichever of the renewal and the ticket
// comes first resumes the request, the other does nothing.
class RenewalWait final : public CancellableTask {
 public:
  explicit RenewalWait(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
  // True for the first caller only.
  bool claim() { return !claimed_.exchange(true); }
  void cancel() override {
    if (!claim()) return;
    auto onCancel = std::move(onCancel_);
    if (onCancel) onCancel();
  }

 private:
  std::atomic<bool> claimed_{false};
  std::function<void()> onCancel_;
};

}  // namespace

void RestService::waitForRenewal(const RestRequestPtr& request, const TicketPtr& ticket,
                                 const StartCompletion& completion, std::optional<Bytes> data,
                                 HttpUrlResponsePtr response, ErrorPtr error) {
  if (ticket->isCancellationRequested()) {
    // Cancelled while the refused answer was on its way: no renewal for a call nobody waits for.
    if (completion) completion(std::nullopt, nullptr, Errors::createErrorOperationCanceled());
    return;
  }
  auto wait = std::make_shared<RenewalWait>([completion] {
    if (completion) completion(std::nullopt, nullptr, Errors::createErrorOperationCanceled());
  });
  ticket->addTask(wait);
  renewTokensLimited(request->userTokens,
                     [this, request, ticket, completion, wait, data = std::move(data), response = std::move(response),
                      error = std::move(error)](UserTokensPtr tokens) {
                       ticket->removeTask(wait);
                       if (!wait->claim()) return;  // the call was cancelled and has had its answer
                       if (!tokens) {
                         if (completion) completion(data, response, error);
                         return;
                       }
                       request->userTokens = tokens;
                       if (request->sendsCredentials) {
                         if (auto bearer = getAuthorizationHeader(tokens->AccessToken())) {
                           request->request.headers[kAuthorization] = *bearer;
                         } else {
                           request->request.headers.erase(kAuthorization);
                         }
                       }
                       startRequest(request, ticket, completion);
                     });
}

bool RestService::isSuccessStatusCode(std::int64_t statusCode) { return statusCode >= 200 && statusCode <= 299; }

void RestService::handleCDSResponseErrors(const HttpUrlResponse& response, ErrorPtr& error,
                                          const std::optional<Bytes>& data) {
  if (error) return;
  const std::int64_t status = response.statusCode;
  const std::string body = data ? *data : std::string();
  auto text = [](const char* key) { return BundleResources::getLocalizedString(key); };
  auto logBodyRecord = [&] {
    if (body.empty()) return;
    auto record = RestException::createFromContent(response.mimeType, body);
    raiseServerError(record.title, record.message);
  };
  if (status == 205) {
    error = Errors::createInternalErrorSessionExpired();
  } else if (isSuccessStatusCode(status)) {
    return;
  } else if (status == 401) {
    error = Errors::createErrorNetworkRequestFailed(401);
  } else if (status == 410) {
    raiseServerUIError(text(BRUpgradeRequiredErrorTitle), text(BRUpgradeRequiredErrorMessage));
    error = Errors::createErrorSDKVersionNotSupported();
  } else if (status == 432) {
    if (!body.empty()) raiseServerError(text(BRGenericErrorTitle), body);
    error = Errors::createErrorServiceContentNotFound();
  } else if (status == 433 || status == 434 || status == 435) {
    return;
  } else if (status == 436) {
    logBodyRecord();
    error = Errors::createInternalErrorChannelProfilesException();
  } else if (status == 437) {
    logBodyRecord();
    error = Errors::createErrorServiceLoginFailed();
  } else if (status == 438) {
    logBodyRecord();
    error = Errors::createErrorServiceProfileNotFound();
  } else if (status == 439) {
    logBodyRecord();
    error = Errors::createErrorServiceProfilePinMismatch();
  } else if (status == 503) {
    raiseServerUIError(text(BRScheduledMaintenanceErrorTitle), text(BRScheduledMaintenanceErrorMessage));
    error = Errors::createErrorSystemMaintenance();
  } else {
    error = Errors::createErrorNetworkRequestFailed(status);
  }
}

void RestService::raiseServerError(const std::optional<std::string>& title, const std::optional<std::string>& message) {
  logServerError(title, message);
}

void RestService::raiseServerUIError(const std::optional<std::string>& title,
                                     const std::optional<std::string>& message) {
  logServerError(title, message);
}

void RestService::logServerError(const std::optional<std::string>& title, const std::optional<std::string>& message) {
  ZTK_LOG_ERROR("error {} - {}", orNull(title), orNull(message));
}

// Verbs.

void RestService::send(const std::string& url, const std::string& method, const std::optional<std::string>& contentType,
                       const std::optional<Bytes>& data, TicketPtr ticket, DataCompletion completion) {
  auto finish = [completion](std::optional<Bytes> bytes, ErrorPtr error) {
    MainQueue::shared().post([completion, bytes = std::move(bytes), error = std::move(error)]() mutable {
      if (completion) completion(std::move(bytes), std::move(error));
    });
  };
  auto request = createRequestWithUrl(url, true);
  if (!request) {
    finish(std::nullopt, platform::makeUrlError(platform::UrlErrorBadUrl, "The URL is not valid.", url));
    return;
  }
  request->request.method = method;
  if (data) {
    request->request.body = *data;
    if (contentType) request->request.headers["Content-Type"] = *contentType;
  }
  startRequest(request, std::move(ticket),
               [finish](std::optional<Bytes> bytes, HttpUrlResponsePtr, ErrorPtr error) { finish(bytes, error); });
}

void RestService::sendDataRecvData(const std::string& url, const std::string& method,
                                   const std::optional<std::string>& contentType, const std::optional<Bytes>& data,
                                   TicketPtr ticket, DataCompletion completion) {
  send(url, method, contentType, data, std::move(ticket), std::move(completion));
}

void RestService::getRecvData(const std::string& url, TicketPtr ticket, DataCompletion completion) {
  sendDataRecvData(url, "GET", std::nullopt, std::nullopt, std::move(ticket), std::move(completion));
}

void RestService::postDataRecvData(const std::string& url, const std::optional<std::string>& contentType,
                                   const std::optional<Bytes>& data, TicketPtr ticket, DataCompletion completion) {
  sendDataRecvData(url, "POST", contentType, data, std::move(ticket), std::move(completion));
}

void RestService::putDataRecvData(const std::string& url, const std::optional<std::string>& contentType,
                                  const std::optional<Bytes>& data, TicketPtr ticket, DataCompletion completion) {
  sendDataRecvData(url, "PUT", contentType, data, std::move(ticket), std::move(completion));
}

void RestService::patchDataRecvData(const std::string& url, const std::optional<std::string>& contentType,
                                    const std::optional<Bytes>& data, TicketPtr ticket, DataCompletion completion) {
  sendDataRecvData(url, "PATCH", contentType, data, std::move(ticket), std::move(completion));
}

void RestService::deleteDataRecvData(const std::string& url, const std::optional<std::string>& contentType,
                                     const std::optional<Bytes>& data, TicketPtr ticket, DataCompletion completion) {
  sendDataRecvData(url, "DELETE", contentType, data, std::move(ticket), std::move(completion));
}

void RestService::sendDataRecvJson(const std::string& url, const std::string& method,
                                   const std::optional<std::string>& contentType, const std::optional<Bytes>& data,
                                   TicketPtr ticket, JsonCompletion completion) {
  send(url, method, contentType, data, std::move(ticket),
       [completion, url](std::optional<Bytes> bytes, ErrorPtr error) {
         if (!completion) return;
         if (error) return completion(std::nullopt, std::move(error));
         auto [json, tooLarge] = readJson(bytes, url);
         if (tooLarge) ZTK_LOG_ERROR("dataTaskWithRequest error - {}", tooLarge->localizedDescription());
         completion(std::move(json), std::move(tooLarge));
       });
}

void RestService::getRecvJson(const std::string& url, TicketPtr ticket, JsonCompletion completion) {
  sendDataRecvJson(url, "GET", std::nullopt, std::nullopt, std::move(ticket), std::move(completion));
}

void RestService::postDataRecvJson(const std::string& url, const std::optional<std::string>& contentType,
                                   const std::optional<Bytes>& data, TicketPtr ticket, JsonCompletion completion) {
  sendDataRecvJson(url, "POST", contentType, data, std::move(ticket), std::move(completion));
}

void RestService::putDataRecvJson(const std::string& url, const std::optional<std::string>& contentType,
                                  const std::optional<Bytes>& data, TicketPtr ticket, JsonCompletion completion) {
  sendDataRecvJson(url, "PUT", contentType, data, std::move(ticket), std::move(completion));
}

void RestService::patchDataRecvJson(const std::string& url, const std::optional<std::string>& contentType,
                                    const std::optional<Bytes>& data, TicketPtr ticket, JsonCompletion completion) {
  sendDataRecvJson(url, "PATCH", contentType, data, std::move(ticket), std::move(completion));
}

void RestService::deleteDataRecvJson(const std::string& url, const std::optional<std::string>& contentType,
                                     const std::optional<Bytes>& data, TicketPtr ticket, JsonCompletion completion) {
  sendDataRecvJson(url, "DELETE", contentType, data, std::move(ticket), std::move(completion));
}

void RestService::sendJsonRecvJson(const std::string& url, const std::string& method, const std::optional<Json>& json,
                                   TicketPtr ticket, JsonCompletion completion) {
  std::optional<JsonConvert::Bytes> body;
  try {
    body = JsonConvert::serializeToData(json ? json : std::optional<Json>(Json(nullptr)));
  } catch (const std::exception&) {
    body.reset();
  }
  if (!body) {
    // A value JSON cannot hold (a text that is not UTF-8, an infinite number) is not sent.
    MainQueue::shared().post([completion] {
      if (completion) completion(std::nullopt, Errors::createErrorInvalidArgument("json"));
    });
    return;
  }
  sendDataRecvJson(url, method, std::string("application/json"), Bytes(body->begin(), body->end()), std::move(ticket),
                   std::move(completion));
}

void RestService::postJsonRecvJson(const std::string& url, const std::optional<Json>& json, TicketPtr ticket,
                                   JsonCompletion completion) {
  sendJsonRecvJson(url, "POST", json, std::move(ticket), std::move(completion));
}

void RestService::putJsonRecvJson(const std::string& url, const std::optional<Json>& json, TicketPtr ticket,
                                  JsonCompletion completion) {
  sendJsonRecvJson(url, "PUT", json, std::move(ticket), std::move(completion));
}

void RestService::patchJsonRecvJson(const std::string& url, const std::optional<Json>& json, TicketPtr ticket,
                                    JsonCompletion completion) {
  sendJsonRecvJson(url, "PATCH", json, std::move(ticket), std::move(completion));
}

void RestService::deleteJsonRecvJson(const std::string& url, const std::optional<Json>& json, TicketPtr ticket,
                                     JsonCompletion completion) {
  sendJsonRecvJson(url, "DELETE", json, std::move(ticket), std::move(completion));
}

}  // namespace ztk::detail
