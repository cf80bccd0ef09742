#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/ViewController.h"

namespace ztk::test {

// The recording double of the UI port. It draws nothing: screens build their view trees as
// always and the test reads them (View::find(), the typed views' getters) and acts as the
// user (Button::tap(), ListView::tapRow(), AlertController::choose(), Label link taps by
// asking for the link). Presentations and dismissals finish on the main queue, as with the
// real back end, so tests pump (MainQueuePump.h).
class RecordingUIBackend final : public platform::ui::UIBackend {
 public:
  struct Transition {
    enum class Kind { Present, Dismiss } kind;
    std::weak_ptr<platform::ui::ViewController> screen;
    bool animated;
  };

  std::shared_ptr<platform::ui::Window> keyWindow() override { return applicationKeyWindow; }
  std::vector<platform::ui::Scene> connectedScenes() override { return scenes; }
  std::string systemVersion() const override { return version; }
  bool hasDisplay() const override { return display; }
  void present(platform::ui::ViewController& presenting, platform::ui::ViewController& presented, bool animated,
               std::function<void()> done) override;
  void dismiss(platform::ui::ViewController& presented, bool animated, std::function<void()> done) override;
  std::shared_ptr<platform::ui::SnapshotView> snapshot(platform::ui::ViewController& screen) override;
  bool openURL(const std::string& url) override;

  // The screen on top of the window's presentation chain (the root when nothing is shown).
  static std::shared_ptr<platform::ui::ViewController> topScreen(const platform::ui::Window& window);
  // The alert on top of the key window, or null.
  std::shared_ptr<platform::ui::AlertController> shownAlert() const;

  std::shared_ptr<platform::ui::Window> applicationKeyWindow;
  std::vector<platform::ui::Scene> scenes;
  std::string version = "17.0";
  bool display = true;
  bool snapshotsAvailable = true;
  std::vector<Transition> transitions;
  // While set, dismissals wait for finishHeldDismissals(), as a real one waits for its frames:
  // a test can let other events come while a screen is on its way out.
  bool holdDismissals = false;
  void finishHeldDismissals();
  std::vector<std::string> openedURLs;   // what openURL() opened
  std::vector<std::string> refusedURLs;  // what it refused

 private:
  std::vector<std::function<void()>> heldDismissals_;
};

// Installs a recording back end with one key window for the lifetime of the object.
class ScopedRecordingUI {
 public:
  ScopedRecordingUI();
  ~ScopedRecordingUI();
  RecordingUIBackend* operator->() { return backend_.get(); }
  RecordingUIBackend& backend() { return *backend_; }
  const std::shared_ptr<platform::ui::Window>& window() const { return window_; }

 private:
  std::shared_ptr<RecordingUIBackend> backend_ = std::make_shared<RecordingUIBackend>();
  std::shared_ptr<platform::ui::Window> window_ = std::make_shared<platform::ui::Window>();
};

}  // namespace ztk::test
