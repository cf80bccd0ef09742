#pragma once

#include <ZandrelTetherKit/Json.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sample {

// A step of the walk-through that cannot go on throws this; main prints it and exits with 1.
struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void check(bool condition, const std::string& what);

// Turns the main loop (the SDK's main queue inside GLib's) until `done` holds; fails the step
// after `timeout`. Every wait of the walk-through is one of these: for an answer, a screen, a
// page's state or a drawn frame, never for a time to pass. The bound is for a step that will
// never come: under the sanitizers on a loaded machine a consent's answer and the next page
// took longer than 30 s.
void waitFor(const std::function<bool()>& done, const std::string& what,
             std::chrono::milliseconds timeout = std::chrono::seconds(90));

// Plays the user on the SDK's screens as a UI robot does, with nothing but GTK's and
// WebKitGTK's public interfaces: the SDK shows each screen in a top-level window of its own
// over the host's window, so the robot finds the screen in front among GTK's top-level
// windows, its widgets in GTK's widget tree (by widget name, label, type), and reads and
// drives the web pages of the screens through their WebKitWebView. Main thread only.
class ScreenRobot {
 public:
  explicit ScreenRobot(GtkWidget* hostWindow) : host_(hostWindow) {}

  // The SDK's screen in front: a visible top-level window, not the host's, that no other such
  // window is transient for (an alert is in front of the screen it belongs to). Null: none.
  GtkWidget* frontScreen() const;

  // The first widget of the tree under `root`, in order, that `matches`; with `shownOnly`
  // only among widgets that are drawn (mapped). Null: none.
  static GtkWidget* find(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches, bool shownOnly = true);
  static GtkWidget* named(GtkWidget* root, const char* name, bool shownOnly = true);
  static GtkWidget* ofType(GtkWidget* root, GType type);
  static GtkWidget* button(GtkWidget* root, const std::string& label);
  // The texts of the labels under `root`, in tree order.
  static std::vector<std::string> labels(GtkWidget* root);
  static std::vector<GtkWidget*> children(GtkWidget* container);
  // Whether `widget` is a spinner that is shown and spins.
  static bool spinning(GtkWidget* widget);
  // The web view shown in `root`, or null.
  static WebKitWebView* webView(GtkWidget* root);

  // The JSON value of `script` run in the page's own world; none when it failed, gave no JSON
  // value (undefined) or did not answer within 10 s.
  static std::optional<ztk::Json> evaluate(WebKitWebView* view, const std::string& script);

  // Saves a PNG of `window` once it shows a painted frame: a frame drawn since now whose
  // picture holds a pixel that is not black, or, with a web view, that shows where the view
  // is what the web engine draws of the page now (its own snapshot of the page, within a few
  // pixels such as a blinking caret). Fails the step when no such frame comes.
  static void saveWhenPainted(GtkWidget* window, WebKitWebView* view, const std::string& path);

 private:
  GtkWidget* host_;
};

}  // namespace sample
