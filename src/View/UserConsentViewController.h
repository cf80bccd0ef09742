#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/LegalConsent.h"
#include "Platform/UI/ViewController.h"
#include "Services/Telemetry/TelemetrySpan.h"
#include "View/UserConsentPageViewController.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

class ConsentsService;
class TelemetryService;
class TicketWatch;

// The screen that walks the user through the pending legal consents, one consent page at a
// time, in the list's order, and then reports whether every consent and every required one
// (mandatory and not yet granted) was accepted.
//
// How to show it: make it with the pending consents, the caller's span, ticket and
// completion; wrap it as the root of a NavigationController (full-screen) and present that,
// animated, on the key window's top-most screen. It sets up the navigation bar (black, white
// title, a back button "chevron.left") itself.
//
// What the caller can rely on:
// - every page records its answer through the consents service before the next page shows;
//   the walk stops at once when a required consent is declined or left without an answer;
// - at the end the span "consents.activity" ends OK with "consents.accepted_all" and
//   "consents.accepted_all_required"; the container dismisses itself (and the navigation
//   screen that holds it) without animation and, once that is done, calls the completion
//   exactly once, on the main queue, with the two flags and a null error;
// - a cancelled ticket ends the walk at once, whatever the page waits for: the span ends
//   with an error and the completion gets what was answered so far and the error -10004;
// - a page that cannot be shown any more (its web process ended) ends the walk the same way,
//   with the error -10000;
// - consents never shown count as not accepted;
// - the back button never leaves by itself: it answers the current page with no answer
//   (the consent is snoozed) and the walk goes on or ends as for any other answer;
// - should the screen be torn down before the walk ended (the host took it away), the
//   completion still runs once, with what was answered so far;
// - an empty list (null entries are dropped) ends the walk at once with (true, true).
//
// Main queue only.
class UserConsentViewController : public platform::ui::ViewController, public UserConsentPageDelegate {
 public:
  using ConsentList = std::vector<std::shared_ptr<LegalConsent>>;
  using TicketPtr = std::shared_ptr<CancellationTicket>;
  using CompletionHandler = std::function<void(bool acceptedAll, bool acceptedAllRequired, ErrorPtr error)>;

  // Opens the span "consents.activity" under the parent span.
  UserConsentViewController(ConsentList legalConsents, const TelemetrySpanPtr& parentSpan, TicketPtr cancellationTicket,
                            CompletionHandler completionHandler);
  // For tests: other services than the shared ones.
  UserConsentViewController(ConsentList legalConsents, const TelemetrySpanPtr& parentSpan, TicketPtr cancellationTicket,
                            CompletionHandler completionHandler, ConsentsService& userConsentService,
                            TelemetryService& telemetryService);
  ~UserConsentViewController() override;

  const ConsentList& legalConsents() const { return legalConsents_; }
  const std::vector<bool>& legalConsentResults() const { return legalConsentResults_; }
  const TelemetrySpanPtr& span() const { return span_; }
  const std::shared_ptr<UserConsentPageViewController>& currentConsentPage() const { return currentConsentPage_; }
  const std::shared_ptr<platform::ui::View>& containerView() const { return containerView_; }

  void viewDidLoad() override;
  // The back button.
  void onBack();
  void updateTitle(const std::optional<std::string>& title);

  void consentPageResult(const std::shared_ptr<const LegalConsent>& consent, std::int64_t legalConsentIndex,
                         std::optional<bool> accepted) override;
  void consentPageTitleChanged(const std::optional<std::string>& title) override;
  void consentPageFailed(const std::shared_ptr<const LegalConsent>& consent, std::int64_t legalConsentIndex,
                         ErrorPtr error) override;

 private:
  void setupUI();
  void showNextLegalConsent(std::size_t index);
  // Ends the walk once: with the answers so far, and an error when it did not end by them.
  void finish(ErrorPtr error = nullptr);
  bool acceptedAll() const;
  bool acceptedAllRequired() const;

  ConsentList legalConsents_;
  std::vector<bool> legalConsentResults_;
  TicketPtr cancellationTicket_;
  CompletionHandler completionHandler_;
  ConsentsService& userConsentService_;
  TelemetryService& telemetryService_;
  TelemetrySpanPtr span_;
  std::shared_ptr<UserConsentPageViewController> currentConsentPage_;
  std::shared_ptr<platform::ui::View> containerView_;
  std::shared_ptr<TicketWatch> ticketWatch_;  // from the first showing until the end
  bool finished_ = false;
};

}  // namespace ztk::detail
