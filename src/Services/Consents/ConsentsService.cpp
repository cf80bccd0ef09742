#include "Services/Consents/ConsentsService.h"

#include "Common/Errors.h"
#include "Platform/Log/Log.h"

namespace ztk::detail {

ConsentsService& ConsentsService::shared() {
  static auto* instance = new ConsentsService(RestClient::shared(), TelemetryService::shared());
  return *instance;
}

ConsentsService::ConsentsService(RestClient& restClient, TelemetryService& telemetryService,
                                 std::shared_ptr<platform::Clock> clock)
    : restClient_(restClient), telemetryService_(telemetryService), clock_(std::move(clock)) {}

void ConsentsService::getLegalConsents(const TelemetrySpanPtr& parentSpan, TicketPtr ticket,
                                       ConsentsCompletion completion) {
  if (legalConsentCache_) {
    const auto& cache = *legalConsentCache_;
    const bool pending = cache.consents && !cache.consents->empty();
    if (clock_->now() - cache.timestamp < (pending ? kPendingLifetime : kEmptyLifetime)) {
      if (completion) completion(cache.consents, nullptr);
      return;
    }
  }
  ZTK_LOG_INFO("Fetch legal consents");
  auto span = telemetryService_.createSpan("fetch_legal_consents", Json::object(), parentSpan);
  restClient_.apiGetLegalConsents(std::move(ticket), [this, span, completion, generation = generation_](
                                                         RestClient::List<LegalConsent> list, ErrorPtr error) {
    if (error) {
      ZTK_LOG_FAILURE(error, "Fetch legal consents error - {}", describe(error));
      span->setStatus(kStatusError);
      span->setError(*error);
    } else {
      span->setStatus(kStatusOk);
    }
    ConsentListPtr received;
    if (list) {
      ZTK_LOG_INFO("Fetched {} pending legal consents", list->size());
      span->addAttribute("consents.count", static_cast<std::int64_t>(list->size()));
      received = std::make_shared<ConsentList>(std::move(*list));
    }
    if (!error && generation == generation_) {
      legalConsentCache_ = LegalConsentCache{
          clock_->now(), received ? std::make_shared<ConsentList>(*received) : std::make_shared<ConsentList>()};
    }
    ZTK_LOG_INFO("Fetch legal consents complete");
    span->end();
    if (completion) completion(std::move(received), std::move(error));
  });
}

void ConsentsService::hasRequiredConsents(const TelemetrySpanPtr& parentSpan, TicketPtr ticket,
                                          RequiredCompletion completion) {
  getLegalConsents(parentSpan, std::move(ticket), [completion](ConsentListPtr consents, ErrorPtr error) {
    bool required = false;
    if (consents && !error) {
      for (const auto& consent : *consents) required = required || (consent && consent->isRequired());
    }
    if (completion) completion(required, std::move(error));
  });
}

void ConsentsService::updateLegalConsentStatus(const TelemetrySpanPtr& parentSpan,
                                               const std::shared_ptr<const LegalConsent>& consent,
                                               std::optional<bool> accepted, TicketPtr ticket,
                                               UpdateCompletion completion) {
  const std::string id = consent && consent->id ? *consent->id : std::string();
  const std::string action = LegalConsent::actionName(accepted);
  reset();
  auto span = telemetryService_.createSpan("update_legal_consent", Json{{"consent.id", id}, {"consent.action", action}},
                                           parentSpan);
  ZTK_LOG_INFO("Update legal consent {} action {}", id, action);
  restClient_.apiUpdateLegalConsent(
      id, accepted, std::move(ticket), [span, completion, id, action](std::shared_ptr<LegalConsent>, ErrorPtr error) {
        if (error) {
          ZTK_LOG_FAILURE(error, "Update legal consent {} action {} error {}", id, action, describe(error));
          span->setStatus(kStatusError);
          span->setError(*error);
        } else {
          span->setStatus(kStatusOk);
        }
        ZTK_LOG_INFO("Update legal consent {} action {} complete", id, action);
        span->end();
        if (completion) completion(error == nullptr);
      });
}

void ConsentsService::reset() {
  legalConsentCache_.reset();
  ++generation_;
}

}  // namespace ztk::detail
