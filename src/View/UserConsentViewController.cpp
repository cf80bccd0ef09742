#include "View/UserConsentViewController.h"

#include "Common/Errors.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"
#include "Services/Consents/ConsentsService.h"
#include "Services/Telemetry/TelemetryService.h"
#include "View/TicketWatch.h"

namespace ztk::detail {

using namespace platform::ui;

namespace {

UserConsentViewController::ConsentList withoutNulls(UserConsentViewController::ConsentList consents) {
  std::erase_if(consents, [](const auto& consent) { return !consent; });
  return consents;
}

}  // namespace

UserConsentViewController::UserConsentViewController(ConsentList legalConsents, const TelemetrySpanPtr& parentSpan,
                                                     TicketPtr cancellationTicket, CompletionHandler completionHandler)
    : UserConsentViewController(std::move(legalConsents), parentSpan, std::move(cancellationTicket),
                                std::move(completionHandler), ConsentsService::shared(), TelemetryService::shared()) {}

UserConsentViewController::UserConsentViewController(ConsentList legalConsents, const TelemetrySpanPtr& parentSpan,
                                                     TicketPtr cancellationTicket, CompletionHandler completionHandler,
                                                     ConsentsService& userConsentService,
                                                     TelemetryService& telemetryService)
    : legalConsents_(withoutNulls(std::move(legalConsents))),
      legalConsentResults_(legalConsents_.size(), false),
      cancellationTicket_(std::move(cancellationTicket)),
      completionHandler_(std::move(completionHandler)),
      userConsentService_(userConsentService),
      telemetryService_(telemetryService) {
  span_ = telemetryService_.createSpan("consents.activity", Json::object(), parentSpan);
}

UserConsentViewController::~UserConsentViewController() {
  if (ticketWatch_) ticketWatch_->stop();
  span_->end();
  if (completionHandler_) {
    // Taken away before the walk ended: the caller still hears, once, what was answered.
    ZTK_LOG_WARN("The consent screen went away before the walk ended");
    platform::MainQueue::shared().post([completion = std::move(completionHandler_), all = acceptedAll(),
                                        required = acceptedAllRequired()] { completion(all, required, nullptr); });
  }
}

void UserConsentViewController::viewDidLoad() {
  setupUI();
  std::weak_ptr<ViewController> weakSelf = weak_from_this();
  ticketWatch_ = TicketWatch::start(cancellationTicket_, [weakSelf] {
    if (auto self = std::static_pointer_cast<UserConsentViewController>(weakSelf.lock())) {
      ZTK_LOG_INFO("The consent walk ends with the call's cancellation");
      self->finish(Errors::createErrorOperationCanceled());
    }
  });
  if (!legalConsents_.empty()) {
    showNextLegalConsent(0);
    return;
  }
  // Nothing to ask: end on the next turn, once the presentation has been started.
  std::weak_ptr<ViewController> weak = weak_from_this();
  platform::MainQueue::shared().post([weak] {
    if (auto self = std::static_pointer_cast<UserConsentViewController>(weak.lock())) self->finish();
  });
}

void UserConsentViewController::setupUI() {
  view()->setBackgroundColor(Color::rgb255(0, 0, 0));
  if (auto* navigation = dynamic_cast<NavigationController*>(parent())) {
    navigation->setBarColors(Color::rgb255(0, 0, 0), Color::rgb255(255, 255, 255));
    navigation->leftButton()->setSymbol("chevron.left");
    navigation->leftButton()->setTintColor(Color::rgb255(255, 255, 255));
    std::weak_ptr<ViewController> weak = weak_from_this();
    navigation->leftButton()->setAction([weak] {
      if (auto self = std::static_pointer_cast<UserConsentViewController>(weak.lock())) self->onBack();
    });
  }
  containerView_ = std::make_shared<View>();
  containerView_->setIdentifier("consentContainer");
  view()->addSubview(containerView_);
}

void UserConsentViewController::updateTitle(const std::optional<std::string>& title) { setTitle(title.value_or("")); }

void UserConsentViewController::showNextLegalConsent(std::size_t index) {
  const auto& consent = legalConsents_.at(index);
  updateTitle(consent->title);
  auto self = std::static_pointer_cast<UserConsentViewController>(shared_from_this());
  auto page = std::make_shared<UserConsentPageViewController>(
      consent, span_, static_cast<std::int64_t>(index), cancellationTicket_,
      std::weak_ptr<UserConsentPageDelegate>(self), userConsentService_, telemetryService_);
  if (currentConsentPage_) {
    if (currentConsentPage_->isViewLoaded()) currentConsentPage_->view()->removeFromSuperview();
    currentConsentPage_->removeFromParent();
  }
  addChild(page);
  page->view()->setLayout({});
  containerView_->addSubview(page->view());
  currentConsentPage_ = std::move(page);
}

void UserConsentViewController::onBack() {
  if (currentConsentPage_) currentConsentPage_->onBack();
}

void UserConsentViewController::consentPageTitleChanged(const std::optional<std::string>& title) { updateTitle(title); }

void UserConsentViewController::consentPageFailed(const std::shared_ptr<const LegalConsent>&, std::int64_t,
                                                  ErrorPtr error) {
  ZTK_LOG_ERROR("The consent walk ends: a page could not be shown - {}",
                error ? error->localizedDescription() : std::string("(null)"));
  finish(Errors::createErrorUnknown());
}

void UserConsentViewController::consentPageResult(const std::shared_ptr<const LegalConsent>& consent,
                                                  std::int64_t legalConsentIndex, std::optional<bool> accepted) {
  if (finished_ || legalConsentIndex < 0 || static_cast<std::size_t>(legalConsentIndex) >= legalConsents_.size()) {
    return;
  }
  const auto index = static_cast<std::size_t>(legalConsentIndex);
  legalConsentResults_[index] = accepted.value_or(false);
  const bool required = consent ? consent->isRequired() : legalConsents_[index]->isRequired();
  if ((accepted == true || !required) && index + 1 < legalConsents_.size()) {
    showNextLegalConsent(index + 1);
    return;
  }
  finish();
}

bool UserConsentViewController::acceptedAll() const {
  for (bool accepted : legalConsentResults_) {
    if (!accepted) return false;
  }
  return true;
}

bool UserConsentViewController::acceptedAllRequired() const {
  for (std::size_t i = 0; i < legalConsents_.size(); ++i) {
    if (legalConsents_[i]->isRequired() && !legalConsentResults_[i]) return false;
  }
  return true;
}

void UserConsentViewController::finish(ErrorPtr error) {
  if (finished_) return;
  finished_ = true;
  if (ticketWatch_) ticketWatch_->stop();
  const bool all = acceptedAll();
  const bool required = acceptedAllRequired();
  span_->setStatus(error ? kStatusError : kStatusOk);
  if (error) span_->setError(*error);
  span_->addAttribute("consents.accepted_all", all);
  span_->addAttribute("consents.accepted_all_required", required);
  span_->end();

  auto report = [completion = std::move(completionHandler_), all, required, error = std::move(error)] {
    if (completion) completion(all, required, error);
  };
  completionHandler_ = nullptr;
  // The screen that is presented: the navigation screen holding this one, or this one. It
  // goes away with whatever it presents; when it already is on its way out, the report
  // follows that dismissal.
  ViewController* presented = this;
  while (presented->parent()) presented = presented->parent();
  ViewController* presenting = presented->presentingViewController();
  if (!presenting) {
    platform::MainQueue::shared().post(std::move(report));
    return;
  }
  presenting->dismiss(false, std::move(report));
}

}  // namespace ztk::detail
