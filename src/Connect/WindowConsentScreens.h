#pragma once

#include <functional>
#include <memory>

#include "Connect/ConsentScreens.h"
#include "Platform/UI/ViewController.h"
#include "Services/Consents/ConsentsService.h"
#include "Services/Telemetry/TelemetryService.h"

namespace ztk::detail {

// Shows the consent container over the key window's top-most presented screen, as the root
// of a navigation screen presented full-screen and animated. Main queue only.
class WindowConsentScreens final : public ConsentScreens {
 public:
  // Makes the container screen for the pending consents, under the span, with the ticket and
  // the completion it calls once when the user is done.
  using ContainerFactory = std::function<std::shared_ptr<platform::ui::ViewController>(
      const ConsentList& consents, const TelemetrySpanPtr& span, std::shared_ptr<CancellationTicket> ticket,
      Completion completion)>;

  explicit WindowConsentScreens(ContainerFactory makeContainer) : makeContainer_(std::move(makeContainer)) {}

  // The SDK's consent container, recording the answers through these services.
  static std::shared_ptr<WindowConsentScreens> withConsentContainer(ConsentsService& consents,
                                                                    TelemetryService& telemetry);

  bool present(const ConsentList& consents, const TelemetrySpanPtr& span, std::shared_ptr<CancellationTicket> ticket,
               Completion completion) override;

 private:
  ContainerFactory makeContainer_;
};

}  // namespace ztk::detail
