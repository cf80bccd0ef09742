#include "Platform/UI/Gtk/GtkRuntime.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "Platform/GLib/GLibMainQueue.h"
#include "Platform/Log/Log.h"

namespace ztk::platform {

bool GtkRuntime::available() {
  // Function-local: the first caller (the main thread) decides once.
  static const bool ok = [] {
    // Without a display to name GTK cannot open one; it is then not touched at all.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
      ZTK_LOG_WARN("no display (DISPLAY, WAYLAND_DISPLAY); the SDK shows no screens");
      return false;
    }
    GLibMainQueue::attach();
    // The host's locale stays as it is: GTK would otherwise call setlocale(LC_ALL, "")
    // and change how every later number is printed and parsed in the process. A host that
    // has set GTK up itself (a GTK application calls gtk_init first) has made that choice
    // already, and GTK takes it amiss to be asked once it is set up.
    if (!gdk_display_get_default()) gtk_disable_setlocale();
    const bool initialised = gtk_init_check(nullptr, nullptr);
    if (!initialised) ZTK_LOG_WARN("GTK could not open a display; the SDK shows no screens");
    return static_cast<bool>(initialised);
  }();
  return ok;
}

}  // namespace ztk::platform
