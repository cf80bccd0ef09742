#include "View/AlertView.h"

#include <exception>

#include "Common/NSStringAdditions.h"
#include "Platform/Log/Log.h"

namespace ztk::detail {

using platform::ui::AlertController;

void AlertView::showAlert(const std::shared_ptr<platform::ui::ViewController>& viewController, const std::string& title,
                          const std::string& message, const std::string& accept,
                          const platform::ui::Color& /*acceptColor*/, const std::string& cancel,
                          Completion completion) {
  // The completion is shared by both buttons and the failure path; it runs at most once.
  auto once = std::make_shared<Completion>(std::move(completion));
  auto finish = [once](bool accepted) {
    auto run = std::move(*once);
    *once = nullptr;
    if (run) run(accepted);
  };
  try {
    if (!viewController || viewController->presentedViewController() || viewController->isBeingDismissed()) {
      finish(false);
      return;
    }
    auto alert = std::make_shared<AlertController>(title, message);
    alert->addAction({accept, AlertController::ActionStyle::Default, [finish](AlertController&) { finish(true); }});
    if (!isNullOrWhiteSpace(cancel)) {
      alert->addAction({cancel, AlertController::ActionStyle::Cancel, [finish](AlertController&) { finish(false); }});
    }
    viewController->present(alert, true, nullptr);
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("alert failed - {}", e.what());
    finish(false);
  }
}

}  // namespace ztk::detail
