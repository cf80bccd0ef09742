#include "HostWindow.h"

namespace sample {

namespace {

constexpr int kPictureWidth = 128;
constexpr int kPictureHeight = 72;
// Pictures come from the network: larger ones are not decoded.
constexpr std::size_t kMaxPictureBytes = 4 * 1024 * 1024;

GtkWidget* pictureWidget(const std::vector<std::uint8_t>& bytes) {
  GdkPixbuf* pixbuf = nullptr;
  if (!bytes.empty() && bytes.size() <= kMaxPictureBytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_set_size(loader, kPictureWidth, kPictureHeight);
    if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader)) pixbuf = GDK_PIXBUF(g_object_ref(loaded));
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  if (!pixbuf) {
    pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kPictureWidth, kPictureHeight);
    gdk_pixbuf_fill(pixbuf, 0xc0c0c0ff);
  }
  GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

}  // namespace

HostWindow::HostWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Sample host");
  gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 720);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  heading_ = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(heading_), 0);
  status_ = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(status_), 0);
  gtk_label_set_line_wrap(GTK_LABEL(status_), TRUE);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_widget_set_vexpand(scrolled, TRUE);
  list_ = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list_), GTK_SELECTION_NONE);
  gtk_container_add(GTK_CONTAINER(scrolled), list_);
  gtk_box_pack_start(GTK_BOX(box), heading_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), status_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show_all(window_);
}

HostWindow::~HostWindow() { gtk_widget_destroy(window_); }

void HostWindow::show(const std::string& heading, const std::string& status, const std::vector<Row>& rows) {
  gchar* markup = g_markup_printf_escaped("<span size='x-large' weight='bold'>%s</span>", heading.c_str());
  gtk_label_set_markup(GTK_LABEL(heading_), markup);
  g_free(markup);
  gtk_label_set_text(GTK_LABEL(status_), status.c_str());
  GList* children = gtk_container_get_children(GTK_CONTAINER(list_));
  for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
  for (const auto& row : rows) {
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(line), 4);
    gtk_box_pack_start(GTK_BOX(line), pictureWidget(row.picture), FALSE, FALSE, 0);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gchar* title = g_markup_printf_escaped("<b>%s</b>", row.text.c_str());
    GtkWidget* text = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(text), title);
    g_free(title);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    GtkWidget* detail = gtk_label_new(row.detail.c_str());
    gtk_label_set_xalign(GTK_LABEL(detail), 0);
    gtk_box_pack_start(GTK_BOX(texts), text, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(texts), detail, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(line), texts, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(list_), line);
  }
  gtk_widget_show_all(window_);
}

}  // namespace sample
