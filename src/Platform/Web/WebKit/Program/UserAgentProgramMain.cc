// The SDK's user-agent program: prints the web engine's default user agent, the one a new
// web view reports, as one line, and ends. In a host, making the engine's settings sets up
// the display's rendering driver; the SDK runs this program instead, so that the host's
// process does not wait for that at start-up. It runs no SDK code.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  // The program shows nothing, and the user agent does not depend on how a view would draw:
  // without the accessibility bridge, GL in GTK and the engine's compositing, the display's
  // rendering driver is never loaded, which would take most of the program's time.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_GL", "disable", 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  if (!gtk_init_check(&argc, &argv)) return 2;
  WebKitSettings* settings = webkit_settings_new();
  const char* agent = settings ? webkit_settings_get_user_agent(settings) : nullptr;
  if (!agent || !*agent) return 3;
  const bool written = std::printf("%s\n", agent) > 0 && std::fflush(stdout) == 0;
  // Nothing to tear down: the engine's and the display's clean-up would only delay the end.
  _exit(written ? 0 : 4);
}
