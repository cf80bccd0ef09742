#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Model/LegalConsent.h"
#include "Platform/UI/ViewController.h"
#include "Platform/Web/WebView.h"
#include "Services/Telemetry/TelemetrySpan.h"
#include "ZandrelTetherKit/CancellationTicket.h"

namespace ztk::detail {

class ConsentsService;
class TelemetryService;
class UserConsentLegalInterface;

// What a consent page tells the screen that shows it (the consent container). Main queue.
class UserConsentPageDelegate {
 public:
  virtual ~UserConsentPageDelegate() = default;
  // The page closed with an answer: true accepted, false declined, none no answer (back or
  // cancel). Called once per page, after the page's span has ended.
  virtual void consentPageResult(const std::shared_ptr<const LegalConsent>& consent, std::int64_t legalConsentIndex,
                                 std::optional<bool> accepted) = 0;
  // The web page announced a title for the navigation bar; none when it sent no text.
  virtual void consentPageTitleChanged(const std::optional<std::string>& title) = 0;
  // The page cannot be shown any more (its web process ended) and closed without an answer;
  // called once instead of consentPageResult(), after the page's span has ended.
  virtual void consentPageFailed(const std::shared_ptr<const LegalConsent>& consent, std::int64_t legalConsentIndex,
                                 ErrorPtr error) = 0;
};

// One legal document on screen: a web view that loads the document's page, which answers
// through the script bridge "kvrucli" (UserConsentLegalInterface). The answer goes to the
// account back-end through the consents service when the page closes ("close": the last
// "accept" or "decline", declined when there was none) or the user goes back (no answer: the
// consent is snoozed); then the delegate hears it.
//
// The page contract:
// - the document's URL is loaded with one more query item, "app_name" = the host app's
//   display name (its bundle name when it has none);
// - after every finished navigation "CORE(appName, insets, title);" is evaluated in the
//   page's world, CORE being the bundle script "CookieWebView.UserConsentJSI" (an
//   expression that gives a function), appName and title JSON strings and insets the JSON
//   object {"left":0,"top":0,"right":0,"bottom":B} of the safe area; it runs only when the
//   document then shown is of the trusted sites (below), so no other site learns the app's
//   name or gets the bridge;
// - whenever the safe area changes, "if (window.kvrucli) window.kvrucli._setInsets(INSETS);"
//   is evaluated;
// - the page posts the requests "setTitle", "accept", "decline", "openUrl" and "close" (and
//   the bridge's own "logEvent", "logMessage", "resolve", "reject", "callback").
//
// What the page may do is bounded: only the top frame of the document's own origin (or of
// the origin its first load was redirected to) is heard, and "openUrl" hands only http and
// https links to the platform's opener.
//
// Recording a failed acceptance offers Retry (send it again) and Cancel (close without an
// answer); a failed decline or snooze closes all the same. Once an answer is being sent the
// loading overlay stays and further "close" requests and back taps do nothing.
//
// Main queue only. The container owns the page; the page holds its delegate weakly.
class UserConsentPageViewController : public platform::ui::ViewController,
                                      public platform::NavigationDelegate,
                                      public platform::UIDelegate {
 public:
  using TicketPtr = std::shared_ptr<CancellationTicket>;

  // Opens the span "consents.fragment" ("consent.id") under the parent span.
  UserConsentPageViewController(std::shared_ptr<const LegalConsent> legalConsent, const TelemetrySpanPtr& parentSpan,
                                std::int64_t index, TicketPtr cancellationTicket,
                                std::weak_ptr<UserConsentPageDelegate> delegate);
  // For tests: other services than the shared ones.
  UserConsentPageViewController(std::shared_ptr<const LegalConsent> legalConsent, const TelemetrySpanPtr& parentSpan,
                                std::int64_t index, TicketPtr cancellationTicket,
                                std::weak_ptr<UserConsentPageDelegate> delegate, ConsentsService& userConsentService,
                                TelemetryService& telemetryService);
  ~UserConsentPageViewController() override;

  const std::shared_ptr<const LegalConsent>& legalConsent() const { return legalConsent_; }
  std::int64_t legalConsentIndex() const { return legalConsentIndex_; }
  const TicketPtr& cancellationTicket() const { return cancellationTicket_; }
  const TelemetrySpanPtr& span() const { return span_; }
  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  // The URL loaded: the document's with "app_name"; empty when the document has no http or
  // https URL (then nothing is loaded).
  const std::string& mainUrl() const { return mainUrl_; }
  const std::string& ucliScript() const { return ucliScript_; }
  const platform::ui::Insets& insets() const { return insets_; }
  bool accepted() const { return accepted_; }
  bool updatingLegalConsentStatus() const { return updatingLegalConsentStatus_; }
  bool loading() const { return loading_; }

  void viewDidLoad() override;
  void viewSafeAreaInsetsDidChange() override;

  // The back button: closes without an answer (the consent is snoozed).
  void onBack();

  // JSON helpers of the page call.
  static std::string jsonQuoteString(const std::optional<std::string>& text);
  static std::string insetsToJson(const platform::ui::Insets& insets);
  // The document's URL with the query item "app_name" appended after its own; none unless
  // it is an absolute http or https URL. With no app name the item has no value.
  static std::optional<std::string> urlWithAppName(const std::optional<std::string>& url,
                                                   const std::optional<std::string>& appName);
  // The host app's display name, else its bundle name; none with neither.
  static std::optional<std::string> hostAppName();

  // Navigation callbacks of the web view.
  void didStartProvisionalNavigation(platform::WebView&) override;
  void didReceiveServerRedirectForProvisionalNavigation(platform::WebView&) override;
  void didCommitNavigation(platform::WebView&) override;
  void didFinishNavigation(platform::WebView&) override;
  void didFailProvisionalNavigation(platform::WebView&, platform::NavigationId, const Error& error) override;
  void didFailNavigation(platform::WebView&, platform::NavigationId, const Error& error) override;
  // The page's web process ended: logged as a failed navigation, then the page closes
  // without an answer and tells the delegate it failed.
  void webContentProcessDidTerminate(platform::WebView&) override;

 private:
  friend class UserConsentLegalInterface;

  void setupUI();
  void setupWebView();
  void setupOverlayWithActivityIndicator();
  void loadURL(const std::string& url);
  void setLoading(bool loading);
  void updateInsets(const platform::ui::Insets& insets);
  void logEvent(const std::string& name, Json attributes);
  void navigationFailed(const char* format, const Error& error);
  // The page call, wrapped in a test of the document's origin; empty without a call.
  std::string guardedBridgeScript() const;

  // What the bridge's actions do (main queue).
  void titleFromPage(const std::optional<std::string>& title);
  void setAccepted(bool accepted) { accepted_ = accepted; }
  // "close": false when an answer is already being sent (then nothing happens).
  bool closeFromPage();
  void openUrl(const std::string& url);
  // Whether a message from a page at this top-frame URL is heard.
  bool isTrustedPageUrl(const std::string& url) const;

  void updateLegalConsentStatusAndClose(std::optional<bool> accepted);
  void showRetryAlert(std::optional<bool> accepted);
  void close(std::optional<bool> accepted);
  // Ends the page without an answer because it cannot go on.
  void fail(ErrorPtr error);

  std::shared_ptr<const LegalConsent> legalConsent_;
  std::int64_t legalConsentIndex_;
  TicketPtr cancellationTicket_;
  std::weak_ptr<UserConsentPageDelegate> delegate_;
  ConsentsService& userConsentService_;
  TelemetryService& telemetryService_;
  TelemetrySpanPtr span_;

  std::string jsonEncodedAppName_;
  std::string jsonEncodedTitle_;
  std::string jsonEncodedInsets_;
  platform::ui::Insets insets_;
  std::optional<std::string> ucliScriptCore_;
  std::string ucliScript_;
  std::string mainUrl_;
  // Origins whose top-frame pages are heard: the document's, and where its first load landed.
  std::optional<std::string> documentUrl_;
  std::optional<std::string> landedUrl_;
  bool committedOnce_ = false;

  bool accepted_ = false;
  bool updatingLegalConsentStatus_ = false;
  bool loading_ = false;
  bool closed_ = false;

  std::shared_ptr<platform::UserContentController> userController_;
  std::shared_ptr<UserConsentLegalInterface> bridge_;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::ui::WebContentView> webContent_;
  std::shared_ptr<platform::ui::View> loadingOverlay_;
  std::shared_ptr<platform::ui::ActivityIndicator> activityIndicator_;
};

}  // namespace ztk::detail
