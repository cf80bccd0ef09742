#pragma once

namespace ztk::platform {

// GTK for the UI and web back ends: initialised once, on the main thread, without touching
// the process's locale; the main queue then runs inside the GLib main loop. available()
// is false without a display, and then neither GTK nor the main queue is touched.
class GtkRuntime {
 public:
  static bool available();
};

}  // namespace ztk::platform
