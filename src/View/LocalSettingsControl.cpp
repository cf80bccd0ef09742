#include "View/LocalSettingsControl.h"

#include <map>

#include "Common/BundleResources.h"
#include "Common/Errors.h"
#include "Common/JSError.h"
#include "Common/JsonConvert.h"
#include "Common/NSStringAdditions.h"
#include "Common/UserAgentService.h"
#include "Model/GetProfilesStatusEnum.h"
#include "Model/ProviderTelemetryActionEnum.h"
#include "Model/ProviderTelemetryEvent.h"
#include "Model/ValidateLoginStatusEnum.h"
#include "Model/ValidateProfileStatusEnum.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Timer.h"
#include "Platform/Log/Log.h"
#include "Services/HttpClient/CookieStorage.h"
#include "Services/HttpClient/HttpClient.h"
#include "Services/Rest/RestClient.h"
#include "Services/Rest/RestSettingsService.h"
#include "Services/Telemetry/TelemetryEvent.h"
#include "Services/Telemetry/TelemetryService.h"
#include "View/LocalSettingsHostJSI.h"
#include "View/WebViewHelper.h"

namespace ztk::detail {

namespace {

constexpr std::int64_t kStatusErrorUnknown = 2;

ErrorPtr goneError() {
  return platform::makeWebError(platform::WebErrorDomain::Port, 1, "the local-settings script host has gone away");
}

ErrorPtr notSetUpError() {
  return platform::makeWebError(platform::WebErrorDomain::Port, 2, "the local-settings script host is not set up");
}

// What a script that never settles a call is answered with: the failure of a rejected call,
// with a description that says what happened.
ErrorPtr timeoutError(std::chrono::milliseconds timeout) {
  JSError error;
  error.setType("error");
  error.setName("TimeoutError");
  // In seconds when whole, else in milliseconds: a short time-out must not read as "0 s".
  const auto count = timeout.count();
  error.setMessage("The local-settings script did not answer within " +
                   (count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms"));
  return Errors::createInternalErrorJSException(error.toDictionary());
}

}  // namespace

// One script call in flight: it ends once, by the script's settlement or by the time-out.
struct LocalSettingsControl::Operation {
  std::function<void(std::optional<Json>, ErrorPtr)> done;
  std::shared_ptr<platform::Timer> timer;
  std::string handle;
  bool finished = false;

  void finish(std::optional<Json> value, ErrorPtr error) {
    if (finished) return;
    finished = true;
    // The timer's callback holds this operation: let go of the timer to break the cycle.
    if (auto pending = std::move(timer)) pending->invalidate();
    auto callback = std::move(done);
    done = nullptr;
    if (callback) callback(std::move(value), std::move(error));
  }
};

// The differences between the three operations that answer a record.
template <class Response>
struct LocalSettingsControl::Profiled {
  const char* startText;
  const char* function;
  const char* spanName;
  ProviderTelemetryActionEnum::Value action;
  std::string (*statusName)(std::int64_t);
  // The span attributes of an answer, given its status and profile count.
  void (*annotate)(TelemetrySpan& span, std::int64_t status, std::int64_t count);
  std::int64_t (*count)(const Response& response);
};

LocalSettingsControl::LocalSettingsControl() : LocalSettingsControl(Dependencies{}) {}

LocalSettingsControl::LocalSettingsControl(Dependencies dependencies)
    : telemetryService_(dependencies.telemetryService ? *dependencies.telemetryService : TelemetryService::shared()),
      restClient_(dependencies.restClient ? *dependencies.restClient : RestClient::shared()),
      cookieStorage_(std::make_shared<CookieStorage>()),
      defaultUserAgent_(dependencies.defaultUserAgent ? *dependencies.defaultUserAgent
                                                      : UserAgentService::shared().userAgent()) {
  httpClient_ = std::make_unique<HttpClient>(
      platform::UrlSessionCookies::store(cookieStorage_), defaultUserAgent_,
      dependencies.restSettings ? *dependencies.restSettings : RestSettingsService::shared(),
      std::move(dependencies.sessionHooks));
  platform::ui::Layout zero;
  zero.width = 0;
  zero.height = 0;
  zero.horizontal = platform::ui::Layout::Align::Start;
  zero.vertical = platform::ui::Layout::Align::Start;
  setLayout(zero);
}

LocalSettingsControl::~LocalSettingsControl() {
  if (userController_) userController_->removeScriptMessageHandler(kHandlerName);
  // The bridge and its pending calls go with the host; each caller still gets its answer.
  for (const auto& weak : operations_) {
    if (auto operation = weak.lock()) {
      platform::MainQueue::shared().post([operation] { operation->finish(std::nullopt, goneError()); });
    }
  }
}

void LocalSettingsControl::setupWebView(const std::string& channelId, std::int64_t telemetryLogLevel,
                                        const std::string& script, const std::optional<std::string>& userAgent) {
  if (setUp_) {
    ZTK_LOG_WARN("already set up");
    return;
  }
  setUp_ = true;
  channelId_ = channelId;
  telemetryLogLevel_ = telemetryLogLevel;

  auto self = std::static_pointer_cast<LocalSettingsControl>(shared_from_this());
  userController_ = std::make_shared<platform::UserContentController>();
  // The bridge is registered before the view is made (the engine reads the handlers then)
  // and told its view afterwards.
  hostJSI_ = std::make_shared<LocalSettingsHostJSI>(self);
  userController_->addScriptMessageHandler(hostJSI_, kHandlerName);
  wvConfig_ = WebViewHelper::createConfiguration(userController_);
  webView_ = WebViewHelper::createWebView(wvConfig_, std::weak_ptr<platform::UIDelegate>(self),
                                          std::weak_ptr<platform::NavigationDelegate>(self));
  hostJSI_->setWebView(webView_);

  if (userAgent && !isNullOrWhiteSpace(*userAgent)) {
    defaultUserAgent_ = *userAgent;
    httpClient_->setUserAgent(defaultUserAgent_);
    if (webView_) webView_->setCustomUserAgent(defaultUserAgent_);
  }
  setBackgroundColor(platform::ui::Color{0, 0, 0, 0});
  if (!webView_) {
    ZTK_LOG_ERROR("no web view for the local-settings script");
    return;
  }
  webContent_ = std::make_shared<platform::ui::WebContentView>(webView_);
  webContent_->setBackgroundColor(platform::ui::Color::clear());
  webContent_->setLayout(layout());
  addSubview(webContent_);

  const auto world = platform::ScriptWorld::Sdk;
  webView_->evaluateJavaScript(BundleResources::cookieWebViewLocalSettingsHostJSI().value_or(""), world,
                               [](std::optional<Json>, ErrorPtr) {});
  webView_->evaluateJavaScript(script, world, [](std::optional<Json>, ErrorPtr) {});
}

std::weak_ptr<LocalSettingsControl> LocalSettingsControl::weakSelf() {
  return std::static_pointer_cast<LocalSettingsControl>(shared_from_this());
}

void LocalSettingsControl::setActiveSpan(TelemetrySpanPtr span) {
  activeSpan_ = span;
  if (hostJSI_) hostJSI_->setActiveSpan(std::move(span));
}

void LocalSettingsControl::callScript(const std::string& function, std::function<Json()> request,
                                      std::function<void(std::optional<Json> value, ErrorPtr error)> done) {
  auto operation = std::make_shared<Operation>();
  operation->done = std::move(done);
  std::erase_if(operations_, [](const std::weak_ptr<Operation>& weak) { return weak.expired(); });
  operations_.push_back(operation);
  if (!hostJSI_) {
    platform::MainQueue::shared().post([operation] { operation->finish(std::nullopt, notSetUpError()); });
    return;
  }
  std::weak_ptr<LocalSettingsHostJSI> bridge = hostJSI_;
  const auto timeout = operationTimeout_;
  operation->handle = hostJSI_->invokeScript(
      [function, request = std::move(request)] {
        auto text = JsonConvert::serializeToString(request());
        if (!text) throw std::invalid_argument("a request text that is not UTF-8");
        return "window.local_settings." + function + "(" + *text + ")";
      },
      [](const std::optional<Json>& value) { return std::any(value); },
      [operation](std::any result, ErrorPtr error) {
        std::optional<Json> value;
        if (auto* settled = std::any_cast<std::optional<Json>>(&result)) value = *settled;
        if (auto* evaluated = std::any_cast<Json>(&result)) value = *evaluated;
        operation->finish(std::move(value), std::move(error));
      });
  operation->timer = platform::Timer::scheduleOnce(timeout, [operation, bridge, timeout](platform::Timer&) {
    if (operation->finished) return;
    if (auto b = bridge.lock()) b->abandonCall(operation->handle);
    operation->finish(std::nullopt, timeoutError(timeout));
  });
}

void LocalSettingsControl::isLoginDone(IsLoginDoneRequest request, TelemetrySpanPtr parentSpan,
                                       IsLoginDoneCompletion completion) {
  ZTK_LOG_INFO("evaluating");
  setActiveSpan(parentSpan);
  // The completion holds the host weakly: it also runs when the host has gone.
  callScript(
      "isLoginDoneAsync", [request = std::move(request)] { return request.toDictionary(); },
      [weak = weakSelf(), telemetry = &telemetryService_, channelId = channelId_, span = parentSpan,
       completion = std::move(completion)](std::optional<Json> value, ErrorPtr error) {
        if (error) ZTK_LOG_ERROR("failed - {}", describeForLog(error));
        // JSON booleans are numbers here: true, or any number other than 0, means done.
        const bool done = !error && value &&
                          (value->is_boolean() ? value->get<bool>() : value->is_number() && value->get<double>() != 0);
        if (done) {
          telemetry->logEvent(TelemetryEvent("local_settings.login_done", Json{{"service.id", channelId}}), span);
        }
        ZTK_LOG_INFO("evaluated to {}", done ? "true" : "false");
        if (auto self = weak.lock()) self->setActiveSpan(nullptr);
        if (completion) completion(done, error);
      });
}

template <class Response>
void LocalSettingsControl::runProfiled(const Profiled<Response>& kind, std::function<Json()> request,
                                       TelemetrySpanPtr parentSpan, ResponseCompletion<Response> completion) {
  ZTK_LOG_INFO("{}", kind.startText);
  auto span = telemetryService_.createSpan(kind.spanName, Json{{"service.id", channelId_}}, parentSpan);
  setActiveSpan(span);
  callScript(kind.function, std::move(request),
             [weak = weakSelf(), rest = &restClient_, channelId = channelId_, kind, span,
              completion = std::move(completion)](std::optional<Json> value, ErrorPtr error) {
               std::shared_ptr<Response> response;
               std::int64_t status = kStatusErrorUnknown;
               std::optional<std::string> message;
               std::int64_t count = 0;
               if (error) {
                 if (span) {
                   span->setStatus(2);
                   span->setError(*error);
                 }
                 ZTK_LOG_ERROR("failed - {}", describeForLog(error));
               } else {
                 if (value) response = Response::loadFromDictionary(*value);
                 if (response) {
                   status = response->Status;
                   message = response->Message;
                   count = kind.count(*response);
                 }
                 if (span) {
                   span->setStatus(1);
                   kind.annotate(*span, status, count);
                 }
               }
               ZTK_LOG_INFO("status = {}", kind.statusName(status));
               if (auto self = weak.lock()) self->setActiveSpan(nullptr);
               if (span) span->end();
               postProviderTelemetry(*rest, channelId, static_cast<std::int64_t>(kind.action), status,
                                     kind.action == ProviderTelemetryActionEnum::Value::GetProfiles
                                         ? std::optional<std::int64_t>(count)
                                         : std::nullopt,
                                     message, error);
               if (completion) completion(response, error);
             });
}

void LocalSettingsControl::postProviderTelemetry(RestClient& restClient, const std::string& channelId,
                                                 std::int64_t action, std::int64_t status,
                                                 std::optional<std::int64_t> profilesCount,
                                                 const std::optional<std::string>& message, const ErrorPtr& error) {
  auto event = std::make_shared<ProviderTelemetryEvent>();
  event->StreamingServiceID = channelId;
  event->Action = action;
  event->Status = status;
  event->Timestamp = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  std::map<std::string, std::any> attributes;
  if (profilesCount) attributes["profiles_count"] = *profilesCount;
  if (status != 0 && message && !message->empty()) attributes["message"] = *message;
  if (error) attributes["error"] = error;
  event->Attributes = std::move(attributes);
  restClient.apiPostProviderTelemetryEvent(event, nullptr, [](ErrorPtr failure) {
    if (failure) ZTK_LOG_WARN("failed recording telemetry - {}", describeForLog(failure));
  });
}

void LocalSettingsControl::validateLogin(ValidateLoginRequest request, TelemetrySpanPtr parentSpan,
                                         ResponseCompletion<ValidateLoginResponse> completion) {
  static const Profiled<ValidateLoginResponse> kind{
      "validating",
      "validateLoginAsync",
      "local_settings.validate_login",
      ProviderTelemetryActionEnum::Value::ValidateLogin,
      [](std::int64_t status) { return ValidateLoginStatusEnum::toString(status); },
      [](TelemetrySpan& span, std::int64_t status, std::int64_t) {
        span.addAttribute("service.login.validation_status", status);
      },
      [](const ValidateLoginResponse&) -> std::int64_t { return 0; }};
  runProfiled(
      kind, [request = std::move(request)] { return request.toDictionary(); }, std::move(parentSpan),
      std::move(completion));
}

void LocalSettingsControl::getProfiles(GetProfilesRequest request, TelemetrySpanPtr parentSpan,
                                       ResponseCompletion<GetProfilesResponse> completion) {
  static const Profiled<GetProfilesResponse> kind{
      "getting profiles",
      "getProfilesAsync",
      "local_settings.get_profiles",
      ProviderTelemetryActionEnum::Value::GetProfiles,
      [](std::int64_t status) { return GetProfilesStatusEnum::toString(status); },
      [](TelemetrySpan& span, std::int64_t status, std::int64_t count) {
        span.addAttribute("service.profile.status", status);
        span.addAttribute("service.profile.count", count);
      },
      [](const GetProfilesResponse& response) -> std::int64_t {
        return response.Profiles ? static_cast<std::int64_t>(response.Profiles->size()) : 0;
      }};
  runProfiled(
      kind, [request = std::move(request)] { return request.toDictionary(); }, std::move(parentSpan),
      std::move(completion));
}

void LocalSettingsControl::validateProfile(ValidateProfileRequest request, TelemetrySpanPtr parentSpan,
                                           ResponseCompletion<ValidateProfileResponse> completion) {
  static const Profiled<ValidateProfileResponse> kind{
      "validating profiles",
      "validateProfileAsync",
      "local_settings.validate_profile",
      ProviderTelemetryActionEnum::Value::ValidateProfile,
      [](std::int64_t status) { return ValidateProfileStatusEnum::toString(status); },
      [](TelemetrySpan& span, std::int64_t status, std::int64_t) {
        span.addAttribute("service.profile.validation_status", status);
      },
      [](const ValidateProfileResponse&) -> std::int64_t { return 0; }};
  runProfiled(
      kind, [request = std::move(request)] { return request.toDictionary(); }, std::move(parentSpan),
      std::move(completion));
}

}  // namespace ztk::detail
