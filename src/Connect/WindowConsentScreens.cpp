#include "Connect/WindowConsentScreens.h"

#include "Common/WindowHelper.h"
#include "View/UserConsentViewController.h"

namespace ztk::detail {

std::shared_ptr<WindowConsentScreens> WindowConsentScreens::withConsentContainer(ConsentsService& consents,
                                                                                 TelemetryService& telemetry) {
  return std::make_shared<WindowConsentScreens>(
      [&consents, &telemetry](const ConsentList& list, const TelemetrySpanPtr& span,
                              std::shared_ptr<CancellationTicket> ticket, Completion completion) {
        return std::make_shared<UserConsentViewController>(list, span, std::move(ticket), std::move(completion),
                                                           consents, telemetry);
      });
}

bool WindowConsentScreens::present(const ConsentList& consents, const TelemetrySpanPtr& span,
                                   std::shared_ptr<CancellationTicket> ticket, Completion completion) {
  auto parent = WindowHelper::getPresentedViewController();
  if (!parent || !makeContainer_) return false;
  auto container = makeContainer_(consents, span, std::move(ticket), std::move(completion));
  if (!container) return false;
  auto navigation = std::make_shared<platform::ui::NavigationController>(std::move(container));
  navigation->setModalPresentationStyle(platform::ui::ViewController::ModalPresentationStyle::FullScreen);
  parent->present(std::move(navigation), true, nullptr);
  return true;
}

}  // namespace ztk::detail
