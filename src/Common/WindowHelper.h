#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/ViewController.h"

namespace ztk::detail {

// The UI steps the SDK takes over a host window it does not control: finding the window and
// the screen to present on at the moment of a call, presenting a screen that then removes
// the previous screen's snapshot, and dismissing a screen behind a snapshot of itself that
// stays over the window until the caller removes it (so the host's own screen never flashes
// between two SDK screens). Stateless; main queue only; completions run on the main queue
// once the back end has finished the transition.
class WindowHelper {
 public:
  // Removes one snapshot from the window; running it again does nothing. May be empty.
  using RemoveSnapshot = std::function<void()>;
  using ViewControllerPtr = std::shared_ptr<platform::ui::ViewController>;

  static std::shared_ptr<platform::ui::Window> getKeyWindow();
  // The key window's top-most presented screen (its root when it presents nothing).
  static ViewControllerPtr getPresentedViewController();
  // Why no screen can be presented now, as the SDK's localized sentence: there is no
  // display, or the application shows no window with a screen to present on. None when
  // there is a screen to present on.
  static std::optional<std::string> noScreenReason();

  // Presents on `parent` and then runs the removal and the completion; without a parent
  // nothing is presented and both run at once.
  static void presentViewController(const ViewControllerPtr& viewController, const ViewControllerPtr& parent,
                                    RemoveSnapshot removeSnapshot, bool animated, std::function<void()> completion);
  // Dismisses the screen and then runs the completion (the removal is not used then);
  // without a screen runs the removal and the completion at once.
  static void dismissViewController(const ViewControllerPtr& viewController, RemoveSnapshot removeSnapshot,
                                    bool animated, std::function<void()> completion);
  // A snapshot of the screen's view as it is now, filling the window; null when none.
  static std::shared_ptr<platform::ui::View> snapshotViewController(platform::ui::ViewController& viewController);
  // Lays a snapshot of the screen over its window, dismisses the screen and then hands the
  // completion the snapshot's removal (empty when no snapshot could be laid).
  static void snapshotAndDismissViewController(const ViewControllerPtr& viewController, bool animated,
                                               std::function<void(RemoveSnapshot)> completion);
};

}  // namespace ztk::detail
