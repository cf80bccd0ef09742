#include "View/UserConsentPageViewController.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Common/BundleResources.h"
#include "Common/JsonConvert.h"
#include "Common/WindowHelper.h"
#include "Platform/Bundle/HostBundle.h"
#include "Platform/Log/Log.h"
#include "Platform/Net/Url.h"
#include "Services/Consents/ConsentsService.h"
#include "Services/Telemetry/TelemetryService.h"
#include "View/JSIHelpers.h"
#include "View/UserConsentLegalInterface.h"
#include "View/WebViewHelper.h"
#include "View/WebViewJSI.h"

namespace ztk::detail {

using namespace platform::ui;

namespace {

constexpr std::chrono::seconds kLoadTimeout{30};

std::string localized(const char* key) { return BundleResources::getLocalizedString(key).value_or(key); }

// A query value: everything but the unreserved characters percent-encoded, so that the
// name can neither end its item nor add one.
std::string queryValue(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alphanumeric || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

UserConsentPageViewController::UserConsentPageViewController(std::shared_ptr<const LegalConsent> legalConsent,
                                                             const TelemetrySpanPtr& parentSpan, std::int64_t index,
                                                             TicketPtr cancellationTicket,
                                                             std::weak_ptr<UserConsentPageDelegate> delegate)
    : UserConsentPageViewController(std::move(legalConsent), parentSpan, index, std::move(cancellationTicket),
                                    std::move(delegate), ConsentsService::shared(), TelemetryService::shared()) {}

UserConsentPageViewController::UserConsentPageViewController(std::shared_ptr<const LegalConsent> legalConsent,
                                                             const TelemetrySpanPtr& parentSpan, std::int64_t index,
                                                             TicketPtr cancellationTicket,
                                                             std::weak_ptr<UserConsentPageDelegate> delegate,
                                                             ConsentsService& userConsentService,
                                                             TelemetryService& telemetryService)
    : legalConsent_(legalConsent ? std::move(legalConsent) : std::make_shared<const LegalConsent>()),
      legalConsentIndex_(index),
      cancellationTicket_(std::move(cancellationTicket)),
      delegate_(std::move(delegate)),
      userConsentService_(userConsentService),
      telemetryService_(telemetryService) {
  span_ = telemetryService_.createSpan("consents.fragment", Json{{"consent.id", legalConsent_->id.value_or("")}},
                                       parentSpan);
}

UserConsentPageViewController::~UserConsentPageViewController() {
  if (span_) span_->end();
}

void UserConsentPageViewController::viewDidLoad() {
  setupUI();
  setupWebView();
  setupOverlayWithActivityIndicator();
  loadURL(mainUrl_);
  // A page that comes into a window with an unsafe edge hears of it at once.
  if (safeAreaInsets() != insets_) updateInsets(safeAreaInsets());
}

void UserConsentPageViewController::viewSafeAreaInsetsDidChange() { updateInsets(safeAreaInsets()); }

void UserConsentPageViewController::setupUI() { view()->setBackgroundColor(Color::rgb255(0, 0, 0)); }

std::optional<std::string> UserConsentPageViewController::hostAppName() {
  const Json info = platform::HostBundle::shared().infoDictionary();
  if (auto name = textMember(info, "CFBundleDisplayName")) return name;
  return textMember(info, "CFBundleName");
}

std::string UserConsentPageViewController::jsonQuoteString(const std::optional<std::string>& text) {
  if (!text) return "\"\"";
  auto quoted = JsonConvert::serializeToString(Json(*text));
  return quoted ? *quoted : "\"\"";
}

std::string UserConsentPageViewController::insetsToJson(const Insets& insets) {
  static const std::string fallback = R"({"left":0,"top":0,"right":0,"bottom":0})";
  if (!std::isfinite(insets.bottom)) return fallback;
  // Whole numbers as integers, as the page's JSON reader would write them back.
  const double bottom = insets.bottom;
  const bool whole = std::floor(bottom) == bottom && std::fabs(bottom) < 1e15;
  const Json value = whole ? Json(static_cast<std::int64_t>(bottom)) : Json(bottom);
  return R"({"left":0,"top":0,"right":0,"bottom":)" + value.dump() + "}";
}

std::optional<std::string> UserConsentPageViewController::urlWithAppName(const std::optional<std::string>& url,
                                                                         const std::optional<std::string>& appName) {
  if (!url) return std::nullopt;
  auto parsed = platform::Url::parse(*url);
  if (!parsed || !parsed->isHttpOrHttps()) return std::nullopt;
  std::string text = parsed->absoluteString();
  std::string fragment;
  if (auto hash = text.find('#'); hash != std::string::npos) {
    fragment = text.substr(hash);
    text.resize(hash);
  }
  const std::string item = appName ? "app_name=" + queryValue(*appName) : "app_name";
  if (text.find('?') == std::string::npos) {
    text += "?";
  } else if (text.back() != '?' && text.back() != '&') {
    text += "&";
  }
  return text + item + fragment;
}

void UserConsentPageViewController::setupWebView() {
  const auto appName = hostAppName();
  jsonEncodedAppName_ = jsonQuoteString(appName);
  ucliScriptCore_ = BundleResources::cookieWebViewUserConsentJSI();
  jsonEncodedInsets_ = insetsToJson(insets_);
  jsonEncodedTitle_ = jsonQuoteString(legalConsent_->title);
  if (ucliScriptCore_) {
    ucliScript_ =
        *ucliScriptCore_ + "(" + jsonEncodedAppName_ + ", " + jsonEncodedInsets_ + ", " + jsonEncodedTitle_ + ");";
  } else {
    ZTK_LOG_ERROR("The consent page script is missing from the SDK bundle");
  }

  auto self = std::static_pointer_cast<UserConsentPageViewController>(shared_from_this());
  userController_ = std::make_shared<platform::UserContentController>();
  bridge_ = std::make_shared<UserConsentLegalInterface>(self, telemetryService_);
  bridge_->setActiveSpan(span_);
  userController_->addScriptMessageHandler(bridge_, UserConsentLegalInterface::kName,
                                           platform::UserContentController::Exposure::Page);
  webView_ = WebViewHelper::createWebView(WebViewHelper::createConfiguration(userController_),
                                          std::weak_ptr<platform::UIDelegate>(self),
                                          std::weak_ptr<platform::NavigationDelegate>(self));
  if (webView_) {
    bridge_->setWebView(webView_);
    // The page fills the view below the container's navigation bar, which takes the unsafe
    // top edge of the window; the page hears of the bottom edge through its script.
    webContent_ = std::make_shared<WebContentView>(webView_);
    webContent_->setIdentifier("consentWebView");
    view()->addSubview(webContent_);
  } else {
    ZTK_LOG_ERROR("No web view for the consent page");
  }

  mainUrl_ = urlWithAppName(legalConsent_->url, appName).value_or("");
  documentUrl_ = mainUrl_;
}

void UserConsentPageViewController::setupOverlayWithActivityIndicator() {
  loadingOverlay_ = std::make_shared<View>();
  loadingOverlay_->setIdentifier("consentLoadingOverlay");
  loadingOverlay_->setBackgroundColor(Color::rgb255(0, 0, 0, 0.75));
  loadingOverlay_->setHidden(true);
  activityIndicator_ = std::make_shared<ActivityIndicator>();
  activityIndicator_->setIdentifier("consentActivityIndicator");
  activityIndicator_->setHidesWhenStopped(true);
  activityIndicator_->setColor(BundleResources::getSDKMainColor());
  // The large indicator, as the other screens size theirs.
  activityIndicator_->setLayout(
      {.width = 37, .height = 37, .horizontal = Layout::Align::Center, .vertical = Layout::Align::Center});
  loadingOverlay_->addSubview(activityIndicator_);
  view()->addSubview(loadingOverlay_);
}

void UserConsentPageViewController::loadURL(const std::string& url) {
  setLoading(true);
  if (url.empty()) {
    ZTK_LOG_ERROR("The consent {} has no http or https page", legalConsent_->id.value_or(""));
    return;
  }
  if (!webView_) return;
  platform::WebRequest request;
  request.url = url;
  request.cachePolicy = platform::RequestCachePolicy::ReloadRevalidatingCacheData;
  request.timeout = kLoadTimeout;
  webView_->load(request);
}

void UserConsentPageViewController::setLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  if (loading) {
    loadingOverlay_->setHidden(false);
    activityIndicator_->startAnimating();
  } else {
    activityIndicator_->stopAnimating();
    loadingOverlay_->setHidden(true);
  }
}

void UserConsentPageViewController::updateInsets(const Insets& insets) {
  insets_ = insets;
  const std::string json = insetsToJson(insets);
  if (ucliScriptCore_ && !jsonEncodedAppName_.empty() && !jsonEncodedTitle_.empty()) {
    ucliScript_ = *ucliScriptCore_ + "(" + jsonEncodedAppName_ + ", " + json + ", " + jsonEncodedTitle_ + ");";
  }
  if (!webView_) return;
  webView_->evaluateJavaScript("if (window.kvrucli) window.kvrucli._setInsets(" + json + ");",
                               platform::ScriptWorld::Page, [](std::optional<Json>, ErrorPtr) {});
}

void UserConsentPageViewController::logEvent(const std::string& name, Json attributes) {
  telemetryService_.logEvent(TelemetryEvent(name, std::move(attributes)), span_);
}

// Page URLs reach log lines and telemetry as scheme, host and path: their queries may
// carry what the document's site put there for the user alone. A log line quotes them
// bounded, as it quotes any text a page chooses.
void UserConsentPageViewController::didStartProvisionalNavigation(platform::WebView& webView) {
  ZTK_LOG_DEBUG("Navigating (provisional) to {}", WebViewHelper::loggedUrl(webView.url()));
  setLoading(true);
}

void UserConsentPageViewController::didReceiveServerRedirectForProvisionalNavigation(platform::WebView& webView) {
  ZTK_LOG_DEBUG("Navigating (provisional) redirected to {}", WebViewHelper::loggedUrl(webView.url()));
  setLoading(true);
}

void UserConsentPageViewController::didCommitNavigation(platform::WebView& webView) {
  const std::string url = webView.url();
  ZTK_LOG_DEBUG("Navigating to {}", WebViewHelper::loggedUrl(url));
  if (!committedOnce_) {
    committedOnce_ = true;
    landedUrl_ = url;
  }
  logEvent("consent.webview.navigating", Json{{"url", WebViewHelper::redactedUrl(url)}});
  setLoading(true);
}

void UserConsentPageViewController::didFinishNavigation(platform::WebView& webView) {
  const std::string url = webView.url();
  ZTK_LOG_DEBUG("Navigated to {}", WebViewHelper::loggedUrl(url));
  logEvent("consent.webview.navigated", Json{{"url", WebViewHelper::redactedUrl(url)}});
  const std::string script = guardedBridgeScript();
  if (!script.empty()) {
    webView.evaluateJavaScript(script, platform::ScriptWorld::Page, [](std::optional<Json>, ErrorPtr error) {
      if (error) {
        ZTK_LOG_WARN("The consent page script failed - {}", describeForLog(error));
      }
    });
  }
  if (!updatingLegalConsentStatus_) setLoading(false);
}

std::string UserConsentPageViewController::guardedBridgeScript() const {
  if (ucliScript_.empty()) return {};
  // The call runs only in a document of the trusted sites, as the engine sees the document
  // when it runs (a page that has moved on meanwhile gets nothing). location is
  // unforgeable and the test uses no function a page could replace.
  std::vector<std::string> origins;
  for (const auto* trusted : {&documentUrl_, &landedUrl_}) {
    auto origin = *trusted ? WebViewHelper::webOrigin(**trusted) : std::nullopt;
    if (origin && std::find(origins.begin(), origins.end(), *origin) == origins.end()) origins.push_back(*origin);
  }
  if (origins.empty()) return {};
  std::string test;
  for (const auto& origin : origins) {
    if (!test.empty()) test += " || ";
    test += "location.origin === " + jsonQuoteString(origin);
  }
  return "(function () { if (!(" + test + ")) return; " + ucliScript_ + " })();";
}

void UserConsentPageViewController::navigationFailed(const char* what, const Error& error) {
  const std::string pageUrl = webView_ ? webView_->url() : std::string();
  const std::string url = WebViewHelper::redactedUrl(pageUrl);
  ZTK_LOG_ERROR("{} failed to {} with error {} {}", what, WebViewHelper::loggedUrl(pageUrl), error.code(),
                describeForLog(error));
  logEvent("consent.webview.navigation_error", Json{{"url", url}, {"error.code", error.code()}});
  if (!updatingLegalConsentStatus_) setLoading(false);
}

void UserConsentPageViewController::didFailProvisionalNavigation(platform::WebView&, platform::NavigationId,
                                                                 const Error& error) {
  navigationFailed("Navigation (provisional)", error);
}

void UserConsentPageViewController::didFailNavigation(platform::WebView&, platform::NavigationId, const Error& error) {
  navigationFailed("Navigation", error);
}

void UserConsentPageViewController::webContentProcessDidTerminate(platform::WebView&) {
  const auto error = platform::makeWebError(platform::WebErrorDomain::Port, platform::kWebProcessTerminated,
                                            "the page's web process ended");
  navigationFailed("Navigation", *error);
  // Nothing is left on the page to answer: an answer already on its way still decides.
  if (!updatingLegalConsentStatus_) fail(error);
}

bool UserConsentPageViewController::isTrustedPageUrl(const std::string& url) const {
  auto page = platform::Url::parse(url);
  if (!page || !page->isHttpOrHttps()) return false;
  for (const auto* trusted : {&documentUrl_, &landedUrl_}) {
    if (!*trusted) continue;
    auto origin = platform::Url::parse(**trusted);
    if (origin && page->sameOrigin(*origin)) return true;
  }
  return false;
}

void UserConsentPageViewController::titleFromPage(const std::optional<std::string>& title) {
  if (auto delegate = delegate_.lock()) delegate->consentPageTitleChanged(title);
}

void UserConsentPageViewController::openUrl(const std::string& url) {
  auto parsed = platform::Url::parse(url);
  if (!parsed || !parsed->isHttpOrHttps() || !isOpenableURL(url)) {
    ZTK_LOG_WARN("The consent page asked to open a link that is not http or https; not opened");
    return;
  }
  UIBackend::shared()->openURL(url);
}

void UserConsentPageViewController::onBack() {
  if (updatingLegalConsentStatus_) return;
  updatingLegalConsentStatus_ = true;
  setLoading(true);
  logEvent("consent.action.back", Json::object());
  updateLegalConsentStatusAndClose(std::nullopt);
}

bool UserConsentPageViewController::closeFromPage() {
  if (updatingLegalConsentStatus_) return false;
  updatingLegalConsentStatus_ = true;
  setLoading(true);
  updateLegalConsentStatusAndClose(accepted_);
  return true;
}

void UserConsentPageViewController::updateLegalConsentStatusAndClose(std::optional<bool> accepted) {
  auto weak = std::weak_ptr<UserConsentPageViewController>(
      std::static_pointer_cast<UserConsentPageViewController>(shared_from_this()));
  userConsentService_.updateLegalConsentStatus(span_, legalConsent_, accepted, cancellationTicket_,
                                               [weak, accepted](bool recorded) {
                                                 auto self = weak.lock();
                                                 if (!self) return;
                                                 if (!recorded && accepted == true) {
                                                   self->showRetryAlert(accepted);
                                                 } else {
                                                   self->close(accepted);
                                                 }
                                               });
}

void UserConsentPageViewController::showRetryAlert(std::optional<bool> accepted) {
  auto weak = std::weak_ptr<UserConsentPageViewController>(
      std::static_pointer_cast<UserConsentPageViewController>(shared_from_this()));
  auto alert = std::make_shared<AlertController>(localized(BRGenericErrorTitle), localized(BROopsErrorMessage));
  alert->addAction({localized(BRCancelAction), AlertController::ActionStyle::Cancel, [weak](AlertController&) {
                      if (auto self = weak.lock()) self->close(std::nullopt);
                    }});
  alert->addAction(
      {localized(BRRetryAction), AlertController::ActionStyle::Default, [weak, accepted](AlertController&) {
         if (auto self = weak.lock()) self->updateLegalConsentStatusAndClose(accepted);
       }});
  WindowHelper::presentViewController(alert, shared_from_this(), nullptr, true, nullptr);
  if (!alert->presentingViewController()) {
    // Nothing can show the choice (another screen is over this one): leave as Cancel would,
    // rather than wait behind the overlay for a choice nobody can make.
    ZTK_LOG_WARN("No screen to ask whether to retry the consent answer; closing without one");
    close(std::nullopt);
  }
}

void UserConsentPageViewController::fail(ErrorPtr error) {
  if (closed_) return;
  closed_ = true;
  auto self = shared_from_this();  // the delegate may let go of this page
  span_->addAttribute("user.canceled", static_cast<std::int64_t>(1));
  span_->setStatus(kStatusError);
  if (error) span_->setError(*error);
  span_->end();
  if (auto delegate = delegate_.lock())
    delegate->consentPageFailed(legalConsent_, legalConsentIndex_, std::move(error));
}

void UserConsentPageViewController::close(std::optional<bool> accepted) {
  if (closed_) return;
  closed_ = true;
  auto self = shared_from_this();  // the delegate may let go of this page
  span_->addAttribute("user.canceled", static_cast<std::int64_t>(accepted ? 0 : 1));
  span_->addAttribute("consent.action", LegalConsent::actionName(accepted));
  span_->setStatus(kStatusOk);
  span_->end();
  if (auto delegate = delegate_.lock()) delegate->consentPageResult(legalConsent_, legalConsentIndex_, accepted);
}

}  // namespace ztk::detail
