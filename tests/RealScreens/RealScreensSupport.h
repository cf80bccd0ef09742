#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

namespace ztk::test {

// Where a test keeps a picture of what a screen drew, for a person to look at after the run.
inline std::string screenshotPath(const std::string& name) {
  std::filesystem::create_directories(ZTK_SCREENSHOT_DIR);
  return std::string(ZTK_SCREENSHOT_DIR) + "/" + name;
}

// The first widget of `type` at or under `widget`, depth first; with a `label`, only a button
// with that label.
inline GtkWidget* findChild(GtkWidget* widget, GType type, const char* label = nullptr) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) &&
      (!label || (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0))) {
    return widget;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = children; item && !found; item = item->next)
    found = findChild(GTK_WIDGET(item->data), type, label);
  g_list_free(children);
  return found;
}

}  // namespace ztk::test
