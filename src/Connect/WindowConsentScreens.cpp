#include "Connect/WindowConsentScreens.h"

#include "Common/WindowHelper.h"

namespace ztk::detail {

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
