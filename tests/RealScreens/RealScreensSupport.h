#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Platform/Bundle/ResourceBundle.h"
#include "Platform/Web/WebKit/WebProcessProtocol.h"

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

// A broken install of the SDK's web-process extension: a copy, in `into`, of the folder that
// the library finds beside its resources, with its module gone or overwritten by 4,096
// random bytes. Returns the copy's path (empty when the build has no extension folder).
enum class ExtensionModule { Missing, Damaged };
inline std::filesystem::path brokenExtensionFolder(const std::filesystem::path& into, ExtensionModule module) {
  const auto* bundle = platform::ResourceBundle::sdk();
  if (!bundle) return {};
  const auto installed = bundle->directory().parent_path() / platform::web_process::kFolder;
  const auto copy = into / platform::web_process::kFolder;
  std::filesystem::copy(installed, copy, std::filesystem::copy_options::recursive);
  const auto path = copy / platform::web_process::kModule;
  if (module == ExtensionModule::Missing) {
    std::filesystem::remove(path);
    return copy;
  }
  std::mt19937 random{std::random_device{}()};
  std::string bytes(4096, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return copy;
}

}  // namespace ztk::test
