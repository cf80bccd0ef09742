#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/GetProfilesRequest.h"
#include "Model/GetProfilesResponse.h"
#include "Model/IsLoginDoneRequest.h"
#include "Model/ValidateLoginRequest.h"
#include "Model/ValidateLoginResponse.h"
#include "Model/ValidateProfileRequest.h"
#include "Model/ValidateProfileResponse.h"
#include "Platform/Net/UrlSession.h"
#include "Platform/UI/View.h"
#include "Platform/Web/WebEngine.h"
#include "Platform/Web/WebView.h"
#include "Services/Telemetry/TelemetrySpan.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

class CookieStorage;
class HttpClient;
class LocalSettingsHostJSI;
class RestClient;
class RestSettingsService;
class TelemetryService;

// The hidden host of a service's local-settings script: a view with a zero frame holding a
// web view that never loads a page. setupWebView() evaluates the SDK's bridge script and
// then the service's script into the view's empty document; the four operations then call
// the script's window.local_settings functions and hand back typed answers. While it works
// the script reaches native code through the bridge "kvrlshi" (LocalSettingsHostJSI): HTTP
// fetches through the host's own HTTP client, and the cookies of the host's private jar,
// which that client also uses. Nothing the script keeps outlives the host.
//
// How a screen uses it:
//   auto control = std::make_shared<LocalSettingsControl>();
//   screenView->addSubview(control);   // shows nothing
//   control->setupWebView(channel.ID, channel.TelemetryLogLevel, script, userAgent);
//   control->isLoginDone(request, span, [](bool done, ErrorPtr error) { ... });
// setupWebView() is called once, before any operation; a second call is ignored. An
// operation called before it completes with an error.
//
// What callers rely on:
// - Each operation is called on the main queue and its completion runs exactly once, on
//   the main queue, never inside the call itself: with the script's answer, with an error
//   (script missing or broken, the function missing or throwing, the promise rejected:
//   the internal error -1000003 made of the rejection value), or, when the script has not
//   settled within operationTimeout(), with the internal error -1000003 whose description
//   says that the script did not answer in time; a settlement arriving later is ignored.
// - isLoginDone() answers true only for a JSON true (or a non-zero number), false for any
//   other answer, and false with the error when the script failed.
// - The other three hand the response over as the script produced it (its Status 0 meaning
//   success, its CachedState still in script form), or null: with the error when the script
//   failed, without one when the answer was not a JSON object. A non-null error always
//   means failure.
// - Every operation logs, and all but isLoginDone() open a child span of `parentSpan` and
//   post a provider telemetry event without waiting for it. Operations are meant to run one
//   at a time: an operation started while another is pending shares the page telemetry's
//   active span with it.
//
// Ownership: the screen owns the host (a std::shared_ptr, as the view tree does); the host
// owns its web view, its bridge, its cookie jar and its HTTP client. The bridge and the
// web view hold the host only weakly.
class LocalSettingsControl : public platform::ui::View,
                             public platform::UIDelegate,
                             public platform::NavigationDelegate {
 public:
  static constexpr const char* kHandlerName = "kvrlshi";
  // Long enough for a script that makes a few fetches in a row, each bounded by the HTTP
  // client's own time-outs.
  static constexpr std::chrono::milliseconds kDefaultOperationTimeout{std::chrono::seconds(120)};

  using IsLoginDoneCompletion = std::function<void(bool done, ErrorPtr error)>;
  template <class Response>
  using ResponseCompletion = std::function<void(std::shared_ptr<Response> response, ErrorPtr error)>;

  // What the host works with; a null pointer or none takes the SDK's shared instance.
  struct Dependencies {
    TelemetryService* telemetryService = nullptr;
    RestClient* restClient = nullptr;
    RestSettingsService* restSettings = nullptr;  // the HTTP client's proxy settings
    std::optional<std::string> defaultUserAgent;  // none: the SDK's browser user agent
    platform::UrlSessionTestHooks sessionHooks;   // tests only
  };

  // The shared telemetry front and REST client, an empty cookie jar, the SDK's user agent
  // and an HTTP client over both.
  LocalSettingsControl();
  explicit LocalSettingsControl(Dependencies dependencies);
  ~LocalSettingsControl() override;

  // Makes the web view and the bridge, applies the user agent (when it is not only white
  // space, for the fetches and the web view) and evaluates the bridge script, then
  // `script`, without waiting: an error in either shows only when an operation runs. Main
  // queue; needs a shared_ptr owner.
  void setupWebView(const std::string& channelId, std::int64_t telemetryLogLevel, const std::string& script,
                    const std::optional<std::string>& userAgent);

  void isLoginDone(IsLoginDoneRequest request, TelemetrySpanPtr parentSpan, IsLoginDoneCompletion completion);
  void validateLogin(ValidateLoginRequest request, TelemetrySpanPtr parentSpan,
                     ResponseCompletion<ValidateLoginResponse> completion);
  void getProfiles(GetProfilesRequest request, TelemetrySpanPtr parentSpan,
                   ResponseCompletion<GetProfilesResponse> completion);
  void validateProfile(ValidateProfileRequest request, TelemetrySpanPtr parentSpan,
                       ResponseCompletion<ValidateProfileResponse> completion);

  const std::string& channelId() const { return channelId_; }
  std::int64_t telemetryLogLevel() const { return telemetryLogLevel_; }
  // Null before setupWebView(), and when the engine cannot make views here.
  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  const std::shared_ptr<LocalSettingsHostJSI>& hostJSI() const { return hostJSI_; }
  const std::shared_ptr<platform::UserContentController>& userController() const { return userController_; }
  const platform::WebViewConfiguration& wvConfig() const { return wvConfig_; }
  TelemetryService& telemetryService() const { return telemetryService_; }
  RestClient& restClient() const { return restClient_; }
  const TelemetrySpanPtr& activeSpan() const { return activeSpan_; }
  const std::shared_ptr<CookieStorage>& cookieStorage() const { return cookieStorage_; }
  HttpClient& httpClient() const { return *httpClient_; }
  const std::string& defaultUserAgent() const { return defaultUserAgent_; }

  std::chrono::milliseconds operationTimeout() const { return operationTimeout_; }
  // For operations started afterwards.
  void setOperationTimeout(std::chrono::milliseconds timeout) { operationTimeout_ = timeout; }

 private:
  struct Operation;
  template <class Response>
  struct Profiled;

  void setActiveSpan(TelemetrySpanPtr span);
  // Calls `expression` (a window.local_settings call) with the JSON of `request` and hands
  // the settled value, or the error, to `done` once, on the main queue.
  void callScript(const std::string& function, std::function<Json()> request,
                  std::function<void(std::optional<Json> value, ErrorPtr error)> done);
  template <class Response>
  void runProfiled(const Profiled<Response>& kind, std::function<Json()> request, TelemetrySpanPtr parentSpan,
                   ResponseCompletion<Response> completion);
  std::weak_ptr<LocalSettingsControl> weakSelf();
  static void postProviderTelemetry(RestClient& restClient, const std::string& channelId, std::int64_t action,
                                    std::int64_t status, std::optional<std::int64_t> profilesCount,
                                    const std::optional<std::string>& message, const ErrorPtr& error);

  TelemetryService& telemetryService_;
  RestClient& restClient_;
  std::string channelId_;
  std::int64_t telemetryLogLevel_ = 0;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::ui::WebContentView> webContent_;
  std::shared_ptr<LocalSettingsHostJSI> hostJSI_;
  std::shared_ptr<platform::UserContentController> userController_;
  platform::WebViewConfiguration wvConfig_;
  TelemetrySpanPtr activeSpan_;
  std::shared_ptr<CookieStorage> cookieStorage_;
  std::unique_ptr<HttpClient> httpClient_;
  std::string defaultUserAgent_;
  std::chrono::milliseconds operationTimeout_ = kDefaultOperationTimeout;
  bool setUp_ = false;
  std::vector<std::weak_ptr<Operation>> operations_;  // calls in flight
};

}  // namespace ztk::detail
