#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Platform/UI/ViewController.h"

namespace ztk::platform::ui {

// The GTK 3 back end of the UI port.
//
// Windows: the host's visible top-level GTK windows, in one foreground scene; the key window
// is the active one (with a GtkApplication, its active window), or, when no window has the
// focus (a display without a window manager), the host window shown last.
// Screens: each presented screen is a top-level window of its own, transient for and modal
// over the window it is presented on, laid exactly over the host window. Alerts are small
// dialogs centred on it. Snapshots laid in a window's overlay view are shown in a borderless
// window over the host window until they are removed.
// Views: each view of a shown screen gets a peer that mirrors it into a widget (overlay ->
// GtkOverlay, stacks -> GtkBox, Label -> GtkLabel, ...), named by the view's identifier;
// colours, fonts and corner radii through per-widget CSS. Images from outside are decoded
// with bounded size.
// Main thread only; without a display it reports no windows and presents nothing.
class GtkUIBackend final : public UIBackend {
 public:
  static std::shared_ptr<GtkUIBackend> shared();

  std::shared_ptr<Window> keyWindow() override;
  std::vector<Scene> connectedScenes() override;
  std::string systemVersion() const override;
  bool hasDisplay() const override;
  void present(ViewController& presenting, ViewController& presented, bool animated,
               std::function<void()> done) override;
  void dismiss(ViewController& presented, bool animated, std::function<void()> done) override;
  std::shared_ptr<SnapshotView> snapshot(ViewController& screen) override;
  bool openURL(const std::string& url) override;

  // The port's window for a host GtkWindow* (made once per window, kept with it).
  std::shared_ptr<Window> windowFor(void* gtkWindow);
  // The GtkWindow* a presented screen is shown in; null when it is not shown.
  void* nativeWindowOf(ViewController& screen) const;
  // The GtkWidget* that shows a view of a shown screen; null when it is not shown.
  static void* widgetOf(View& view);
  // Writes a PNG of what the screen's window shows now; false when it cannot.
  bool saveScreenshot(ViewController& screen, const std::string& path);

  // For screenshots (the real-screen tests): each turns the main loop until what it waits
  // for has been drawn on the display, and is false after `timeout`.
  // waitForPaint(): GTK has painted the top-level GtkWidget* `window` with everything that
  // changed before the call.
  static bool waitForPaint(void* window, std::chrono::milliseconds timeout);
  // waitForContent(): until the GtkWidget* `widget` draws more than one colour (a web view
  // does once it has drawn its page), and then its window has been painted with it.
  static bool waitForContent(void* widget, std::chrono::milliseconds timeout);
};

}  // namespace ztk::platform::ui
