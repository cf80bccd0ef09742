#include "support/RecordingUI.h"

#include <utility>

#include "Platform/Dispatch/MainQueue.h"

namespace ztk::test {

using namespace platform::ui;

void RecordingUIBackend::present(ViewController&, ViewController& presented, bool animated,
                                 std::function<void()> done) {
  transitions.push_back({Transition::Kind::Present, presented.weak_from_this(), animated});
  platform::MainQueue::shared().post(std::move(done));
}

void RecordingUIBackend::dismiss(ViewController& presented, bool animated, std::function<void()> done) {
  transitions.push_back({Transition::Kind::Dismiss, presented.weak_from_this(), animated});
  if (holdDismissals) {
    heldDismissals_.push_back(std::move(done));
    return;
  }
  platform::MainQueue::shared().post(std::move(done));
}

void RecordingUIBackend::finishHeldDismissals() {
  holdDismissals = false;
  for (auto& done : std::exchange(heldDismissals_, {})) platform::MainQueue::shared().post(std::move(done));
}

std::shared_ptr<SnapshotView> RecordingUIBackend::snapshot(ViewController& screen) {
  if (!snapshotsAvailable) return nullptr;
  return std::make_shared<SnapshotView>(screen.isViewLoaded() ? screen.view()->identifier() : std::string());
}

bool RecordingUIBackend::openURL(const std::string& url) {
  if (!isOpenableURL(url)) {
    refusedURLs.push_back(url);
    return false;
  }
  openedURLs.push_back(url);
  return true;
}

std::shared_ptr<ViewController> RecordingUIBackend::topScreen(const Window& window) {
  auto screen = window.rootViewController();
  while (screen && screen->presentedViewController()) screen = screen->presentedViewController();
  return screen;
}

std::shared_ptr<AlertController> RecordingUIBackend::shownAlert() const {
  if (!applicationKeyWindow) return nullptr;
  return std::dynamic_pointer_cast<AlertController>(topScreen(*applicationKeyWindow));
}

ScopedRecordingUI::ScopedRecordingUI() {
  window_->setKeyWindow(true);
  backend_->applicationKeyWindow = window_;
  backend_->scenes = {Scene{Scene::ActivationState::ForegroundActive, true, {window_}}};
  UIBackend::setShared(backend_);
}

ScopedRecordingUI::~ScopedRecordingUI() { UIBackend::setShared(nullptr); }

}  // namespace ztk::test
