#include "Common/WindowHelper.h"

#include <cstdio>

#include "Common/BundleResources.h"

namespace ztk::detail {

using platform::ui::Scene;
using platform::ui::UIBackend;
using platform::ui::Window;

namespace {

bool isForeground(const Scene& scene) {
  return scene.activationState == Scene::ActivationState::ForegroundActive ||
         scene.activationState == Scene::ActivationState::ForegroundInactive;
}

// "major.minor" of the platform's version text, compared as numbers.
bool versionAtLeast(const std::string& version, int major, int minor) {
  int a = 0, b = 0;
  if (std::sscanf(version.c_str(), "%d.%d", &a, &b) < 1) return false;
  return a > major || (a == major && b >= minor);
}

}  // namespace

std::shared_ptr<Window> WindowHelper::getKeyWindow() {
  auto backend = UIBackend::shared();
  if (auto key = backend->keyWindow()) return key;
  const auto scenes = backend->connectedScenes();
  std::shared_ptr<Window> found;
  if (versionAtLeast(backend->systemVersion(), 15, 0)) {
    for (const auto& scene : scenes) {
      if (!isForeground(scene) || !scene.isWindowScene) continue;
      if (auto key = scene.keyWindow()) found = key;
    }
    if (found) return found;
  }
  for (const auto& scene : scenes) {
    if (!isForeground(scene) || !scene.isWindowScene) continue;
    for (auto it = scene.windows.rbegin(); it != scene.windows.rend(); ++it) {
      if ((*it)->isKeyWindow()) {
        found = *it;
        break;
      }
    }
  }
  return found;
}

WindowHelper::ViewControllerPtr WindowHelper::getPresentedViewController() {
  auto window = getKeyWindow();
  if (!window) return nullptr;
  auto screen = window->rootViewController();
  while (screen && screen->presentedViewController()) screen = screen->presentedViewController();
  return screen;
}

std::optional<std::string> WindowHelper::noScreenReason() {
  if (!UIBackend::shared()->hasDisplay()) return BundleResources::localizedText(BRInvalidViewContextNoDisplayReason);
  if (!getPresentedViewController()) return BundleResources::localizedText(BRInvalidViewContextNoWindowReason);
  return std::nullopt;
}

void WindowHelper::presentViewController(const ViewControllerPtr& viewController, const ViewControllerPtr& parent,
                                         RemoveSnapshot removeSnapshot, bool animated,
                                         std::function<void()> completion) {
  auto then = [removeSnapshot = std::move(removeSnapshot), completion = std::move(completion)] {
    if (removeSnapshot) removeSnapshot();
    if (completion) completion();
  };
  if (!parent || !viewController) {
    then();
    return;
  }
  parent->present(viewController, animated, std::move(then));
}

void WindowHelper::dismissViewController(const ViewControllerPtr& viewController, RemoveSnapshot removeSnapshot,
                                         bool animated, std::function<void()> completion) {
  if (!viewController) {
    if (removeSnapshot) removeSnapshot();
    if (completion) completion();
    return;
  }
  viewController->dismiss(animated, [completion = std::move(completion)] {
    if (completion) completion();
  });
}

std::shared_ptr<platform::ui::View> WindowHelper::snapshotViewController(platform::ui::ViewController& viewController) {
  auto snapshot = UIBackend::shared()->snapshot(viewController);
  if (!snapshot) return nullptr;
  // The screens cover their window, so the snapshot is laid over the whole of it.
  snapshot->setLayout(platform::ui::Layout{});
  return snapshot;
}

void WindowHelper::snapshotAndDismissViewController(const ViewControllerPtr& viewController, bool animated,
                                                    std::function<void(RemoveSnapshot)> completion) {
  RemoveSnapshot remove;
  if (viewController) {
    Window* window = viewController->window();
    auto snapshot = window ? snapshotViewController(*viewController) : nullptr;
    if (snapshot) {
      window->overlayView()->addSubview(snapshot);
      std::weak_ptr<platform::ui::View> weak = snapshot;
      remove = [weak] {
        if (auto view = weak.lock()) view->removeFromSuperview();
      };
    }
  }
  dismissViewController(viewController, nullptr, animated, [completion = std::move(completion), remove] {
    if (completion) completion(remove);
  });
}

}  // namespace ztk::detail
