#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sample {

// The sample host application's own window: a heading, a line of status and a list of rows,
// each with a picture. The SDK presents its screens over it. Main thread only.
class HostWindow {
 public:
  struct Row {
    std::string text;
    std::string detail;
    // The bytes of a picture (PNG, JPEG, ...); empty or unreadable: a grey box.
    std::vector<std::uint8_t> picture;
  };

  HostWindow();
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Shows a screen of the host: its heading, a status line and its rows.
  void show(const std::string& heading, const std::string& status, const std::vector<Row>& rows);
  GtkWidget* widget() const { return window_; }

 private:
  GtkWidget* window_ = nullptr;
  GtkWidget* heading_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* list_ = nullptr;
};

}  // namespace sample
