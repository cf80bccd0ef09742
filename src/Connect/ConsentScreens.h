#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Model/LegalConsent.h"
#include "Services/Telemetry/TelemetrySpan.h"
#include "ZandrelTetherKit/CancellationTicket.h"
#include "ZandrelTetherKit/Error.h"

namespace ztk::detail {

// How the facade shows the consent container screen: over the top-most presented screen of
// the key window, inside a navigation screen, full-screen and animated. The screen asks the
// user about each consent in turn, records the answers through the consents service,
// dismisses itself and then calls the completion once, on the main queue. Main queue only.
class ConsentScreens {
 public:
  using ConsentList = std::vector<std::shared_ptr<LegalConsent>>;
  using Completion = std::function<void(bool allAccepted, bool allRequiredAccepted, ErrorPtr error)>;

  virtual ~ConsentScreens() = default;

  // Presents the screen for the pending consents (never empty) under `span`, and returns
  // true; returns false, showing nothing and never calling the completion, when there is
  // no screen to present on.
  virtual bool present(const ConsentList& consents, const TelemetrySpanPtr& span,
                       std::shared_ptr<CancellationTicket> ticket, Completion completion) = 0;
};

}  // namespace ztk::detail
