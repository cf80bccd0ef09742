// Asking whether a required legal consent is pending, and asking the user about them.
#include "Common/Errors.h"
#include "Common/WindowHelper.h"
#include "Connect/Facade.h"
#include "Platform/Log/Log.h"

namespace ztk::detail {

void Facade::requiresUserConsentOperation(TicketPtr ticket, RequiresUserConsentHandler completionHandler) {
  ZTK_LOG_INFO("Requires user consent");
  auto span = services_.telemetry.createSpan("requires_user_consent");
  services_.consents.hasRequiredConsents(
      span, std::move(ticket), [span, completionHandler](bool required, ErrorPtr error) {
        if (error) {
          ZTK_LOG_FAILURE(error, "Requires user consent error - {}", describe(error));
          span->setStatus(kStatusError);
          span->setError(*error);
        } else {
          ZTK_LOG_INFO("Requires user consent {}", required ? "true" : "false");
          span->setStatus(kStatusOk);
          span->addAttribute("consents.required", required);
        }
        ZTK_LOG_INFO("Requires user consent complete");
        span->end();
        if (completionHandler) completionHandler(required, std::move(error));
      });
}

void Facade::requestUserConsentOperation(const TelemetrySpanPtr& parentSpan, TicketPtr ticket,
                                         RequestUserConsentHandler completionHandler) {
  ZTK_LOG_INFO("Request user consent");
  auto span = services_.telemetry.createSpan("request_user_consent", Json::object(), parentSpan);
  if (!ticket) ticket = CancellationTicket::none();

  // Not accepted without an error leaves the status unset: nothing failed, the user said no.
  auto finish = [span, completionHandler](bool accepted, ErrorPtr error) {
    if (error) {
      ZTK_LOG_FAILURE(error, "Request user consent error - {}", describe(error));
      span->setStatus(kStatusError);
      span->setError(*error);
    } else if (accepted) {
      span->setStatus(kStatusOk);
    }
    ZTK_LOG_INFO("Request user consent complete");
    span->end();
    if (completionHandler) completionHandler(accepted, std::move(error));
  };

  services_.consents.getLegalConsents(
      span, ticket, [this, span, ticket, finish](ConsentsService::ConsentListPtr consents, ErrorPtr error) {
        if (error) {
          finish(false, std::move(error));
          return;
        }
        ConsentScreens::ConsentList pending;
        if (consents) {
          for (const auto& consent : *consents) {
            if (consent) pending.push_back(consent);
          }
        }
        ZTK_LOG_INFO("Request user consent found {} pending consent actions", pending.size());
        span->addAttribute("consents.count", static_cast<std::int64_t>(pending.size()));
        // Optional consents are shown too: the screen appears whenever anything is pending.
        if (pending.empty()) {
          finish(true, nullptr);
          return;
        }
        const auto& screens = services_.consentScreens;
        const bool shown =
            screens &&
            screens->present(
                pending, span, ticket, [span, finish](bool allAccepted, bool allRequiredAccepted, ErrorPtr error) {
                  if (!error) {
                    span->addAttribute("consents.accepted_all", allAccepted);
                    span->addAttribute("consents.accepted_all_required", allRequiredAccepted);
                    ZTK_LOG_INFO("Request user consent action: {}", allRequiredAccepted ? "accept" : "cancel");
                  }
                  finish(allRequiredAccepted, std::move(error));
                });
        if (!shown) finish(false, Errors::createErrorInvalidViewContext(WindowHelper::noScreenReason()));
      });
}

}  // namespace ztk::detail
