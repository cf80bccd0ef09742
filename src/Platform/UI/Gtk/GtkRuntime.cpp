#include "Platform/UI/Gtk/GtkRuntime.h"

#include <gtk/gtk.h>

#include "Platform/GLib/GLibMainQueue.h"
#include "Platform/Log/Log.h"

namespace ztk::platform {

bool GtkRuntime::available() {
  // Function-local: the first caller (the main thread) decides once.
  static const bool ok = [] {
    GLibMainQueue::attach();
    // The host's locale stays as it is: GTK would otherwise call setlocale(LC_ALL, "")
    // and change how every later number is printed and parsed in the process.
    gtk_disable_setlocale();
    const bool initialised = gtk_init_check(nullptr, nullptr);
    if (!initialised) ZTK_LOG_WARN("GTK could not open a display; the SDK shows no screens");
    return static_cast<bool>(initialised);
  }();
  return ok;
}

}  // namespace ztk::platform
