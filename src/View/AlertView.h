#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

namespace ztk::detail {

// The one-call alert of the SDK's screens: a title, a message, an accept button and, when a
// cancel title with something besides white space is given, a cancel button. Main queue only.
class AlertView {
 public:
  using Completion = std::function<void(bool accepted)>;

  AlertView() = delete;

  // Presents the alert, animated, on `viewController`. The completion (may be empty) gets
  // true for accept and false for cancel, once the alert is gone; it gets false at once when
  // the alert cannot be shown (no screen, or the screen already presents another). The
  // accept colour is not applied: the alert keeps the platform's look.
  static void showAlert(const std::shared_ptr<platform::ui::ViewController>& viewController, const std::string& title,
                        const std::string& message, const std::string& accept, const platform::ui::Color& acceptColor,
                        const std::string& cancel, Completion completion);
};

}  // namespace ztk::detail
