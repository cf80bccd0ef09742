#pragma once

namespace ztk::platform {

// Runs the main queue inside the GLib main loop of the default main context, where GTK and
// WebKitGTK deliver their events.
//
// attach() (idempotent, on the main thread; it binds the main queue to the calling thread
// when nothing is bound yet):
// - adds a GLib source to the default main context that drains the main queue whenever an
//   item is due and otherwise sleeps until the next due time, so a host that runs GLib
//   (gtk_main(), g_application_run(), g_main_loop_run()) runs the SDK's queue with it;
// - makes every post, from any thread, wake the main context (the main queue's wake-up
//   hook; this replaces a hook the host set);
// - makes MainQueue::run() and runUntil() block by iterating the main context instead of
//   sleeping, so that waits inside the SDK (the user agent's script answer) keep GTK and
//   WebKitGTK events flowing as well as the queue.
// The source may run inside itself (a task that waits with runUntil() from within the GLib
// loop), and no exception from a task crosses into GLib.
class GLibMainQueue {
 public:
  static void attach();
  static bool isAttached();
};

}  // namespace ztk::platform
