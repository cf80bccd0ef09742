#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/View.h"

namespace ztk::platform::ui {

class Window;
class UIBackend;

// A screen: it owns a root view, made on first use (loadView(), then viewDidLoad()), and can
// present another screen over itself. Screens subclass it and build their views in
// viewDidLoad().
//
// Presentation: present() shows a screen over this one (in the same window); dismiss() on a
// presented screen takes it, and whatever it presents, away. A child screen presents and is
// dismissed through its outermost parent (the screen that is presented). Completions run on the main
// queue once the back end has finished the transition, never inside the call. A screen
// that already presents one refuses a second, and a screen on its way out (or over one that
// is) presents nothing (the completion then does not run, as the platform does). The
// presenting screen owns the presented one until it is dismissed.
//
// Every dismiss() answers: a dismissal asked for while the screen (or one below it) is
// already on its way out runs its completion after that dismissal has ended, in the order
// asked; one with nothing to dismiss runs it on the main queue at once.
//
// Threads: main queue only.
class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  enum class ModalPresentationStyle { FullScreen, OverFullScreen };

  ViewController() = default;
  virtual ~ViewController() = default;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  std::shared_ptr<View> view();
  bool isViewLoaded() const { return static_cast<bool>(view_); }

  const std::string& title() const { return title_; }
  void setTitle(std::string title);

  ModalPresentationStyle modalPresentationStyle() const { return style_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { style_ = style; }

  void present(std::shared_ptr<ViewController> screen, bool animated, std::function<void()> completion);
  void dismiss(bool animated, std::function<void()> completion);
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  ViewController* presentingViewController() const { return presenting_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // The window the screen shows in: the root's, or the one of the screen it was presented
  // on; null while it is not shown.
  Window* window() const;

  // Child screens (a container shows a child's view inside its own).
  void addChild(std::shared_ptr<ViewController> child);
  void removeFromParent();
  ViewController* parent() const { return parent_; }
  const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }

  // The insets of the window's unsafe edges (all 0 on this platform unless a test sets them).
  Insets safeAreaInsets() const;

  // Hooks for screens.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewDidAppear() {}
  virtual void viewDidDisappear() {}
  virtual void viewSafeAreaInsetsDidChange() {}

 private:
  friend class Window;
  friend class UIBackend;

  ViewController& outermostParent();

  std::shared_ptr<View> view_;
  std::string title_;
  ModalPresentationStyle style_ = ModalPresentationStyle::FullScreen;
  std::shared_ptr<ViewController> presented_;
  ViewController* presenting_ = nullptr;
  Window* rootOf_ = nullptr;
  bool beingDismissed_ = false;
  // Completions of dismissals asked for while this screen was on its way out.
  std::vector<std::function<void()>> afterDismissal_;
  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;
};

// An alert with a title, a message, text fields and actions. Choosing an action dismisses
// the alert, then runs the action's handler with the alert (whose fields hold the texts).
class AlertController final : public ViewController {
 public:
  enum class ActionStyle { Default, Cancel, Destructive };
  struct Action {
    std::string title;
    ActionStyle style = ActionStyle::Default;
    std::function<void(AlertController&)> handler;
  };
  struct TextField {
    std::string placeholder{};
    std::string text{};
    bool secure = false;
    bool numeric = false;
    bool clearButton = false;
    std::optional<Color> textColor{};
  };

  AlertController(std::string title, std::string message);

  const std::string& message() const { return message_; }
  void addAction(Action action) { actions_.push_back(std::move(action)); }
  const std::vector<Action>& actions() const { return actions_; }
  void addTextField(TextField field) { fields_.push_back(std::move(field)); }
  std::vector<TextField>& textFields() { return fields_; }

  // What a user's choice does (also how the GTK back end reports a button press). Only the
  // first choice counts.
  void choose(std::size_t action);
  bool isChosen() const { return chosen_; }

 private:
  std::string message_;
  std::vector<Action> actions_;
  std::vector<TextField> fields_;
  bool chosen_ = false;
};

// A screen with a navigation bar (title and a left button) over its root screen's view.
class NavigationController final : public ViewController {
 public:
  explicit NavigationController(std::shared_ptr<ViewController> root);

  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  // The bar's title follows the root's title.
  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<Button> leftButton() const { return leftButton_; }
  std::shared_ptr<View> navigationBar() const { return bar_; }
  void setBarColors(Color background, Color title);
  // Called by the root when its title changes.
  void titleDidChange();

  void loadView() override;

 private:
  std::shared_ptr<ViewController> root_;
  std::shared_ptr<View> bar_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Button> leftButton_;
};

// A window of the host application, as the UI port sees it. Its root screen stands for the
// host's own content (a host window is never drawn by the SDK); screens are presented on it.
// Snapshots laid over the window sit in its overlay view, above every screen.
class Window {
 public:
  explicit Window(void* nativeWindow = nullptr);
  ~Window();

  void* nativeWindow() const { return native_; }
  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<ViewController> root);
  bool isKeyWindow() const;
  void setKeyWindow(bool key) { key_ = key; }  // for back ends and tests
  Insets safeAreaInsets() const { return insets_; }
  void setSafeAreaInsets(Insets insets);
  // Views laid over everything in the window (snapshots); add with addSubview().
  const std::shared_ptr<View>& overlayView() const { return overlay_; }

 private:
  void* native_;
  std::shared_ptr<ViewController> root_;
  bool key_ = false;
  Insets insets_;
  std::shared_ptr<View> overlay_;
};

// The application's windows, grouped in scenes. On this platform the back end reports one
// scene holding the host's visible top-level windows.
struct Scene {
  enum class ActivationState { ForegroundActive = 0, ForegroundInactive = 1, Background = 2, Unattached = 3 };
  ActivationState activationState = ActivationState::ForegroundActive;
  bool isWindowScene = true;
  std::vector<std::shared_ptr<Window>> windows;  // back to front
  std::shared_ptr<Window> keyWindow() const;
};

// A UI back end: GTK (UI/Gtk/) or the recording double. Main queue only.
class UIBackend {
 public:
  virtual ~UIBackend() = default;

  // The shared back end: GTK unless a test installed another; null-safe to call without a
  // display (the GTK back end then reports no windows).
  static std::shared_ptr<UIBackend> shared();
  static void setShared(std::shared_ptr<UIBackend> backend);

  // The application's own key window (none when it has none).
  virtual std::shared_ptr<Window> keyWindow() = 0;
  virtual std::vector<Scene> connectedScenes() = 0;
  // The platform's system version as "major.minor" (the window helper compares it).
  virtual std::string systemVersion() const { return "15.0"; }
  // Whether there is a display to show screens on; without one there are no windows.
  virtual bool hasDisplay() const { return true; }

  // Draws the presented screen's view over the presenting one and calls `done` (on the main
  // queue) once it is shown; the reverse for dismiss.
  virtual void present(ViewController& presenting, ViewController& presented, bool animated,
                       std::function<void()> done) = 0;
  virtual void dismiss(ViewController& presented, bool animated, std::function<void()> done) = 0;
  // A picture of the screen's view as it is now; null when none can be taken.
  virtual std::shared_ptr<SnapshotView> snapshot(ViewController& screen) = 0;
  // Opens an http or https URL in the user's browser; false for anything else.
  virtual bool openURL(const std::string& url) = 0;

 public:
  // The bookkeeping of a presentation (used by ViewController and by back ends).
  static void attach(ViewController& presenting, std::shared_ptr<ViewController> presented);
  static void detach(ViewController& presented);
};

// Whether a text is an http or https URL that may be handed to the user's browser.
bool isOpenableURL(const std::string& url);

}  // namespace ztk::platform::ui
