#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// The SDK's main queue: its logic, its screens and every completion handler the host gets
// run on it, on the host's main thread. The SDK draws its screens with GTK 3 and WebKitGTK,
// whose events come through the GLib main loop of the default main context, so the main
// queue runs inside that loop.
//
// A host does one of these, on its main thread, before its first call of the SDK:
// - lets the SDK run the loop: bindToCurrentThread(), then run(), which returns after
//   quit() (quit() may be called from any thread);
// - runs GLib itself (gtk_main(), g_application_run(), g_main_loop_run() on the default
//   context): bindToCurrentThread() and attachToGLibMainContext(), nothing else;
// - runs a loop without GLib: bindToCurrentThread(), setWakeupHook(), and drain() whenever
//   the hook fired or nextDueTime() has come. Such a host has no SDK screens (linking and
//   consent then end with the no-window error); everything else works. When a display is
//   there the SDK attaches the queue to GLib the first time it needs the web engine (the
//   user agent, a screen), which replaces the hook: a host with a display therefore runs
//   or attaches to GLib as above.
// The SDK needs a display for its screens (an X11 or Wayland session, or Xvfb).
class ZTK_EXPORT MainQueue {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Makes the calling thread the main thread.
  static void bindToCurrentThread();

  // Runs the GLib main loop with the main queue inside until quit().
  static void run();
  static void quit();
  // Turns the loop as run() does until `done` holds (checked after every turn) or the
  // timeout passes; returns whether `done` held. For hosts that wait on a result.
  static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Runs `task` on the main queue, after what is queued already; from any thread. A task
  // that throws is logged and the queue goes on.
  static void post(std::function<void()> task);

  // Adds the main queue to the default GLib main context that the host runs.
  static void attachToGLibMainContext();

  // For a loop of the host's own: `hook` is called, on the posting thread, whenever work is
  // posted; drain() runs what is due and returns how many items ran; nextDueTime() tells
  // when the next delayed item falls due (none: nothing is queued).
  static void setWakeupHook(std::function<void()> hook);
  static std::size_t drain();
  static std::optional<TimePoint> nextDueTime();
};

}  // namespace ztk
