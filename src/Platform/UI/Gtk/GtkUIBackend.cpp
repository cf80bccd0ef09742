#include "Platform/UI/Gtk/GtkUIBackend.h"

#include <gtk/gtk.h>
#include <sys/utsname.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Log/Log.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/Web/WebView.h"

namespace ztk::platform::ui {

namespace {

constexpr const char* kSdkWindowKey = "ztk-sdk-window";
constexpr const char* kPortWindowKey = "ztk-port-window";
constexpr int kMaxImageSide = 4096;

void onMain(std::function<void()> task) { MainQueue::shared().post(std::move(task)); }

template <class F>
void guarded(const char* where, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    ZTK_LOG_ERROR("UI {} failed: {}", where, e.what());
  } catch (...) {
    ZTK_LOG_ERROR("UI {} failed", where);
  }
}

std::string cssColor(const Color& c) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3f)", static_cast<int>(std::lround(c.red * 255)),
                static_cast<int>(std::lround(c.green * 255)), static_cast<int>(std::lround(c.blue * 255)), c.alpha);
  return text;
}

// One CSS provider per widget, replaced whenever the view changes.
void applyCss(GtkWidget* widget, const std::string& css) {
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  auto* previous = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), "ztk-css"));
  if (previous) gtk_style_context_remove_provider(context, GTK_STYLE_PROVIDER(previous));
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()), nullptr);
  gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(widget), "ztk-css", provider, g_object_unref);
}

GtkAlign toAlign(Layout::Align align) {
  switch (align) {
    case Layout::Align::Start:
      return GTK_ALIGN_START;
    case Layout::Align::Center:
      return GTK_ALIGN_CENTER;
    case Layout::Align::End:
      return GTK_ALIGN_END;
    default:
      return GTK_ALIGN_FILL;
  }
}

// Decodes an image within bounds; null for anything unreadable or too large.
GdkPixbuf* decode(const Image& image) {
  if (image.data.empty() || image.data.size() > kMaxImageBytes) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool tooLarge = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, gint w, gint h, gpointer flag) {
                     if (w > kMaxImageSide || h > kMaxImageSide) {
                       *static_cast<bool*>(flag) = true;
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                     }
                   }),
                   &tooLarge);
  GdkPixbuf* result = nullptr;
  if (gdk_pixbuf_loader_write(loader, image.data.data(), image.data.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr) && !tooLarge) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) result = GDK_PIXBUF(g_object_ref(pixbuf));
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return result;
}

const char* iconForSymbol(const std::string& symbol) {
  if (symbol == "chevron.backward" || symbol == "chevron.left") return "go-previous-symbolic";
  if (symbol == "xmark") return "window-close-symbolic";
  return "image-missing-symbolic";
}

class WidgetPeer;
GtkWidget* realize(View& view);

// Mirrors one view into one widget. The widget is kept referenced for the peer's life, so
// that a view changed after its window went away touches a live (unshown) widget.
class WidgetPeer : public View::Peer {
 public:
  WidgetPeer(View& view, GtkWidget* widget) : view_(view), widget_(GTK_WIDGET(g_object_ref_sink(widget))) {}
  ~WidgetPeer() override {
    if (timer_) g_source_remove(timer_);
    g_object_unref(widget_);
  }
  GtkWidget* widget() const { return widget_; }

  void viewChanged() override {
    guarded("update", [&] { apply(); });
  }
  void subviewsChanged() override {
    guarded("layout", [&] { rebuildChildren(); });
  }

  void apply();
  void rebuildChildren();
  void setPixbuf(GdkPixbuf* pixbuf) {
    if (pixbuf_) g_object_unref(pixbuf_);
    pixbuf_ = pixbuf;
    gtk_widget_queue_draw(widget_);
  }
  GdkPixbuf* pixbuf() const { return pixbuf_; }

 private:
  static gboolean drawImage(GtkWidget* widget, cairo_t* cr, gpointer data);
  static gboolean nextFrame(gpointer data);

  View& view_;
  GtkWidget* widget_;
  GtkWidget* container_ = nullptr;  // where subviews go (for overlays: the GtkOverlay)
  GtkWidget* base_ = nullptr;       // what draws a container's background
  GdkPixbuf* pixbuf_ = nullptr;
  std::vector<GdkPixbuf*> frames_;
  std::size_t frame_ = 0;
  guint timer_ = 0;
  std::shared_ptr<const Image> shownImage_;
  friend GtkWidget* realize(View& view);
};

void placeSize(GtkWidget* widget, const Layout& layout) {
  gtk_widget_set_size_request(widget, layout.width ? static_cast<int>(*layout.width) : -1,
                              layout.height ? static_cast<int>(*layout.height) : -1);
  gtk_widget_set_margin_top(widget, static_cast<int>(layout.margins.top));
  gtk_widget_set_margin_bottom(widget, static_cast<int>(layout.margins.bottom));
  gtk_widget_set_margin_start(widget, static_cast<int>(layout.margins.left));
  gtk_widget_set_margin_end(widget, static_cast<int>(layout.margins.right));
}

GtkWidget* widgetFor(View& view) {
  auto* peer = dynamic_cast<WidgetPeer*>(view.peer());
  return peer ? peer->widget() : realize(view);
}

void WidgetPeer::rebuildChildren() {
  if (!container_) return;
  GList* old = gtk_container_get_children(GTK_CONTAINER(container_));
  for (GList* item = old; item; item = item->next) {
    auto* child = GTK_WIDGET(item->data);
    if (g_object_get_data(G_OBJECT(child), "ztk-base")) continue;
    gtk_container_remove(GTK_CONTAINER(container_), child);
  }
  g_list_free(old);
  if (auto* list = dynamic_cast<ListView*>(&view_)) {
    for (std::size_t i = 0; i < list->rows().size(); ++i) {
      GtkWidget* row = gtk_list_box_row_new();
      // The row's view fills the row; the check mark (a 16-pixel icon) lies over its right
      // end, 12 pixels from the edge, which makes the accessory column.
      GtkWidget* cell = gtk_overlay_new();
      gtk_widget_set_size_request(row, -1, static_cast<int>(list->rowHeight()));
      gtk_container_add(GTK_CONTAINER(cell), widgetFor(*list->rows()[i]));
      GtkWidget* check = gtk_image_new_from_icon_name("object-select-symbolic", GTK_ICON_SIZE_BUTTON);
      constexpr int kCheckMarkEdge = 12;
      gtk_widget_set_size_request(check, static_cast<int>(ListView::kAccessoryWidth) - kCheckMarkEdge, -1);
      gtk_widget_set_margin_end(check, kCheckMarkEdge);
      gtk_widget_set_halign(check, GTK_ALIGN_END);
      gtk_widget_set_valign(check, GTK_ALIGN_CENTER);
      g_object_set_data(G_OBJECT(row), "ztk-check", check);
      gtk_overlay_add_overlay(GTK_OVERLAY(cell), check);
      gtk_container_add(GTK_CONTAINER(row), cell);
      gtk_container_add(GTK_CONTAINER(container_), row);
      gtk_widget_show_all(row);
    }
    apply();
    return;
  }
  for (const auto& subview : view_.subviews()) {
    GtkWidget* child = widgetFor(*subview);
    const Layout& layout = subview->layout();
    placeSize(child, layout);
    if (GTK_IS_OVERLAY(container_)) {
      gtk_widget_set_halign(child, toAlign(layout.horizontal));
      gtk_widget_set_valign(child, toAlign(layout.vertical));
      gtk_overlay_add_overlay(GTK_OVERLAY(container_), child);
    } else {
      const bool vertical = gtk_orientable_get_orientation(GTK_ORIENTABLE(container_)) == GTK_ORIENTATION_VERTICAL;
      if (vertical) {
        gtk_widget_set_halign(child, toAlign(layout.horizontal));
      } else {
        gtk_widget_set_valign(child, toAlign(layout.vertical));
      }
      gtk_box_pack_start(GTK_BOX(container_), child, layout.expand, TRUE, 0);
    }
    gtk_widget_set_no_show_all(child, subview->isHidden());
    if (!subview->isHidden()) gtk_widget_show(child);
  }
}

gboolean WidgetPeer::drawImage(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* peer = static_cast<WidgetPeer*>(data);
  GdkPixbuf* pixbuf = peer->pixbuf_;
  if (!pixbuf) return FALSE;
  const double w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  const double pw = gdk_pixbuf_get_width(pixbuf), ph = gdk_pixbuf_get_height(pixbuf);
  if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return FALSE;
  auto* image = dynamic_cast<ImageView*>(&peer->view_);
  const bool fill = image && image->contentMode() == ImageView::ContentMode::AspectFill;
  const double scale = fill ? std::max(w / pw, h / ph) : std::min(w / pw, h / ph);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  cairo_translate(cr, (w - pw * scale) / 2, (h - ph * scale) / 2);
  cairo_scale(cr, scale, scale);
  gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
  cairo_paint(cr);
  return FALSE;
}

gboolean WidgetPeer::nextFrame(gpointer data) {
  auto* peer = static_cast<WidgetPeer*>(data);
  if (peer->frames_.empty()) return G_SOURCE_CONTINUE;
  peer->frame_ = (peer->frame_ + 1) % peer->frames_.size();
  if (peer->pixbuf_) g_object_unref(peer->pixbuf_);
  peer->pixbuf_ = GDK_PIXBUF(g_object_ref(peer->frames_[peer->frame_]));
  gtk_widget_queue_draw(peer->widget_);
  return G_SOURCE_CONTINUE;
}

void WidgetPeer::apply() {
  std::string css = "* {";
  std::string background;
  if (view_.backgroundColor())
    background = "background-color:" + cssColor(*view_.backgroundColor()) + ";background-image:none;";
  if (view_.cornerRadius() > 0)
    background += "border-radius:" + std::to_string(static_cast<int>(view_.cornerRadius())) + "px;";
  if (base_) {
    applyCss(base_, "* {" + background + "}");
  } else if (dynamic_cast<ListView*>(&view_)) {
    css += background + "} list, row {" + background;
  } else {
    css += background;
  }
  if (auto* label = dynamic_cast<Label*>(&view_)) {
    css += "color:" + cssColor(label->textColor()) +
           ";font-size:" + std::to_string(static_cast<int>(label->fontSize())) + "px;" +
           (label->isBold() ? "font-weight:bold;" : "");
    GtkLabel* gtkLabel = GTK_LABEL(widget_);
    const auto& text = label->text();
    const auto& link = label->link();
    std::size_t at = link && !link->text.empty() ? text.find(link->text) : std::string::npos;
    if (at != std::string::npos && isOpenableURL(link->url)) {
      auto escape = [](const std::string& s) {
        gchar* e = g_markup_escape_text(s.c_str(), static_cast<gssize>(s.size()));
        std::string out(e);
        g_free(e);
        return out;
      };
      const std::string markup = escape(text.substr(0, at)) + "<a href=\"" + escape(link->url) + "\">" +
                                 escape(link->text) + "</a>" + escape(text.substr(at + link->text.size()));
      gtk_label_set_markup(gtkLabel, markup.c_str());
      css += "} link {color:" + cssColor(label->linkColor()) + ";";
    } else {
      gtk_label_set_text(gtkLabel, text.c_str());
    }
    const double xalign = label->alignment() == TextAlignment::Center  ? 0.5
                          : label->alignment() == TextAlignment::Right ? 1.0
                                                                       : 0.0;
    gtk_label_set_xalign(gtkLabel, static_cast<float>(xalign));
    gtk_label_set_justify(gtkLabel, label->alignment() == TextAlignment::Center  ? GTK_JUSTIFY_CENTER
                                    : label->alignment() == TextAlignment::Right ? GTK_JUSTIFY_RIGHT
                                                                                 : GTK_JUSTIFY_LEFT);
    gtk_label_set_line_wrap(gtkLabel, label->numberOfLines() != 1);
    gtk_label_set_ellipsize(gtkLabel, label->numberOfLines() == 1 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
  } else if (auto* button = dynamic_cast<Button*>(&view_)) {
    css += "color:" + cssColor(button->symbol().empty() ? button->titleColor() : button->tintColor()) +
           ";font-size:" + std::to_string(static_cast<int>(button->fontSize())) + "px;" +
           (button->isBold() ? "font-weight:bold;" : "") + "border:none;box-shadow:none;";
    if (!view_.backgroundColor()) css += "background:none;";
    if (!button->symbol().empty()) {
      gtk_button_set_image(GTK_BUTTON(widget_),
                           gtk_image_new_from_icon_name(iconForSymbol(button->symbol()), GTK_ICON_SIZE_LARGE_TOOLBAR));
      gtk_button_set_always_show_image(GTK_BUTTON(widget_), TRUE);
      gtk_button_set_label(GTK_BUTTON(widget_), nullptr);
    } else {
      gtk_button_set_label(GTK_BUTTON(widget_), button->title().c_str());
    }
  } else if (auto* image = dynamic_cast<ImageView*>(&view_)) {
    if (image->image() != shownImage_) {
      shownImage_ = image->image();
      setPixbuf(shownImage_ ? decode(*shownImage_) : nullptr);
    }
    if (image->isAnimating() && !timer_ && !image->animationImages().empty()) {
      for (auto* f : frames_) g_object_unref(f);
      frames_.clear();
      for (const auto& frame : image->animationImages()) {
        if (GdkPixbuf* decoded = frame ? decode(*frame) : nullptr) frames_.push_back(decoded);
      }
      const double period = image->animationDuration() > 0 ? image->animationDuration() : 1.0;
      const auto ms = static_cast<guint>(std::max(16.0, period * 1000 / std::max<std::size_t>(frames_.size(), 1)));
      timer_ = g_timeout_add(ms, nextFrame, this);
      nextFrame(this);
    } else if (!image->isAnimating() && timer_) {
      g_source_remove(timer_);
      timer_ = 0;
    }
  } else if (auto* spinner = dynamic_cast<ActivityIndicator*>(&view_)) {
    css += "color:" + cssColor(spinner->color()) + ";";
    if (spinner->isAnimating()) {
      gtk_spinner_start(GTK_SPINNER(widget_));
    } else {
      gtk_spinner_stop(GTK_SPINNER(widget_));
    }
  } else if (auto* bar = dynamic_cast<ProgressBar*>(&view_)) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget_), bar->progress());
    css += "} progress {background-color:" + cssColor(bar->tintColor()) +
           ";border:none;min-height:3px;} trough {min-height:3px;border:none;";
  } else if (auto* list = dynamic_cast<ListView*>(&view_)) {
    GtkListBox* box = GTK_LIST_BOX(container_);
    // A row's view reaches the row's edges: the theme's padding goes.
    std::string listCss = "list, row {" + background + "} row {padding:0;}";
    if (list->selectedBackgroundColor()) {
      listCss += " row:selected {background-color:" + cssColor(*list->selectedBackgroundColor()) + ";}";
    }
    for (std::size_t i = 0; i < list->rows().size(); ++i) {
      GtkListBoxRow* row = gtk_list_box_get_row_at_index(box, static_cast<int>(i));
      if (!row) continue;
      // A style provider reaches only its own widget: each row gets the list's colours.
      applyCss(GTK_WIDGET(row), listCss);
      auto* check = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(row), "ztk-check"));
      if (check) gtk_widget_set_opacity(check, list->accessory(i) == ListView::Accessory::Checkmark ? 1.0 : 0.0);
      if (check) applyCss(check, "* {color:" + cssColor(list->checkmarkColor()) + ";}");
    }
    if (list->selectedRow()) {
      gtk_list_box_select_row(box, gtk_list_box_get_row_at_index(box, static_cast<int>(*list->selectedRow())));
    } else {
      gtk_list_box_unselect_all(box);
    }
    applyCss(container_, listCss);
  }
  css += "}";
  applyCss(widget_, css);
  bool hidden = view_.isHidden();
  if (auto* spinner = dynamic_cast<ActivityIndicator*>(&view_)) hidden = !spinner->isShowing();
  gtk_widget_set_no_show_all(widget_, hidden);
  if (hidden) {
    gtk_widget_hide(widget_);
  } else {
    gtk_widget_show(widget_);
  }
}

// Makes the widget of a view (and of its subviews) and attaches the peers.
GtkWidget* realize(View& view) {
  GtkWidget* widget = nullptr;
  GtkWidget* container = nullptr;
  GtkWidget* base = nullptr;
  if (dynamic_cast<Label*>(&view)) {
    widget = gtk_label_new(nullptr);
    g_signal_connect(widget, "activate-link", G_CALLBACK(+[](GtkLabel*, gchar* uri, gpointer) -> gboolean {
                       if (uri && isOpenableURL(uri)) GtkUIBackend::shared()->openURL(uri);
                       return TRUE;  // never GTK's own opener
                     }),
                     nullptr);
  } else if (auto* button = dynamic_cast<Button*>(&view)) {
    widget = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(widget), GTK_RELIEF_NONE);
    g_signal_connect(widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       auto* model = static_cast<Button*>(data);
                       auto held = std::static_pointer_cast<Button>(model->shared_from_this());
                       onMain([held] { held->tap(); });
                     }),
                     button);
  } else if (dynamic_cast<ImageView*>(&view)) {
    widget = gtk_drawing_area_new();
  } else if (dynamic_cast<ActivityIndicator*>(&view)) {
    widget = gtk_spinner_new();
    gtk_widget_set_size_request(widget, 37, 37);
  } else if (dynamic_cast<ProgressBar*>(&view)) {
    widget = gtk_progress_bar_new();
  } else if (auto* list = dynamic_cast<ListView*>(&view)) {
    widget = gtk_scrolled_window_new(nullptr, nullptr);
    container = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(container), GTK_SELECTION_SINGLE);
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(container), TRUE);
    g_signal_connect(container, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer data) {
                       auto* model = static_cast<ListView*>(data);
                       auto held = std::static_pointer_cast<ListView>(model->shared_from_this());
                       const auto index = static_cast<std::size_t>(gtk_list_box_row_get_index(row));
                       onMain([held, index] { held->tapRow(index); });
                     }),
                     list);
    gtk_container_add(GTK_CONTAINER(widget), container);
  } else if (auto* web = dynamic_cast<WebContentView*>(&view)) {
    auto* native = web->webView() ? static_cast<GtkWidget*>(web->webView()->nativeWidget()) : nullptr;
    if (native) {
      if (GtkWidget* parent = gtk_widget_get_parent(native)) gtk_container_remove(GTK_CONTAINER(parent), native);
      widget = native;
    } else {
      widget = gtk_event_box_new();
    }
  } else if (dynamic_cast<SnapshotView*>(&view)) {
    widget = gtk_drawing_area_new();
  } else {
    widget = gtk_overlay_new();
    container = widget;
    base = gtk_event_box_new();  // fills the overlay, draws the background
    g_object_set_data(G_OBJECT(base), "ztk-base", GINT_TO_POINTER(1));
    gtk_container_add(GTK_CONTAINER(widget), base);
    if (view.arrangement() != View::Arrangement::Overlay) {
      container = gtk_box_new(view.arrangement() == View::Arrangement::VerticalStack ? GTK_ORIENTATION_VERTICAL
                                                                                     : GTK_ORIENTATION_HORIZONTAL,
                              0);
      gtk_overlay_add_overlay(GTK_OVERLAY(widget), container);
      g_object_set_data(G_OBJECT(container), "ztk-base", GINT_TO_POINTER(1));
    }
  }
  // The view's identifier names its widget, so that UI robots find it in GTK's tree.
  if (!view.identifier().empty()) gtk_widget_set_name(widget, view.identifier().c_str());
  auto* existing = dynamic_cast<WidgetPeer*>(view.peer());
  GdkPixbuf* keep = existing && existing->pixbuf() ? GDK_PIXBUF(g_object_ref(existing->pixbuf())) : nullptr;
  auto peer = std::make_unique<WidgetPeer>(view, widget);
  WidgetPeer* raw = peer.get();
  raw->container_ = container;
  raw->base_ = base;
  if (GTK_IS_DRAWING_AREA(widget)) g_signal_connect(widget, "draw", G_CALLBACK(WidgetPeer::drawImage), raw);
  if (keep) raw->setPixbuf(keep);
  view.setPeer(std::move(peer));
  if (container && GTK_IS_BOX(container) && gtk_widget_get_parent(container) == widget) {
    // A stack inside its overlay: the stack's own peer lays out into the box.
  }
  raw->rebuildChildren();
  raw->apply();
  return raw->widget();
}

void unrealize(View& view) {
  for (const auto& child : view.subviews()) unrealize(*child);
  if (auto* list = dynamic_cast<ListView*>(&view)) {
    for (const auto& row : list->rows()) unrealize(*row);
  }
  if (!dynamic_cast<SnapshotView*>(&view)) view.setPeer(nullptr);
}

// What the backend keeps for one shown screen: its window, referenced, so that a window
// destroyed with its host in the meantime is still safe to touch.
struct ShownScreen {
  GtkWidget* window;
};

std::map<ViewController*, ShownScreen>& shownScreens() {
  static auto* screens = new std::map<ViewController*, ShownScreen>();
  return *screens;
}

GtkWindow* gtkWindowOf(ViewController& screen) {
  auto& shown = shownScreens();
  if (auto it = shown.find(&screen); it != shown.end()) return GTK_WINDOW(it->second.window);
  if (Window* window = screen.window(); window && screen.presentingViewController() == nullptr) {
    return static_cast<GtkWindow*>(window->nativeWindow());
  }
  return nullptr;
}

GtkWindow* hostWindowOf(ViewController& screen) {
  Window* window = screen.window();
  return window ? static_cast<GtkWindow*>(window->nativeWindow()) : nullptr;
}

void buildAlert(AlertController& alert, GtkWidget* window) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 18);
  if (!alert.title().empty()) {
    GtkWidget* title = gtk_label_new(nullptr);
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", alert.title().c_str());
    gtk_label_set_markup(GTK_LABEL(title), markup);
    g_free(markup);
    gtk_label_set_line_wrap(GTK_LABEL(title), TRUE);
    gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
  }
  if (!alert.message().empty()) {
    GtkWidget* message = gtk_label_new(alert.message().c_str());
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 40);
    gtk_box_pack_start(GTK_BOX(box), message, FALSE, FALSE, 0);
  }
  auto held = std::static_pointer_cast<AlertController>(alert.shared_from_this());
  for (std::size_t i = 0; i < alert.textFields().size(); ++i) {
    auto& field = alert.textFields()[i];
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), field.placeholder.c_str());
    gtk_entry_set_text(GTK_ENTRY(entry), field.text.c_str());
    gtk_entry_set_visibility(GTK_ENTRY(entry), !field.secure);
    if (field.numeric) gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PIN);
    if (field.clearButton)
      gtk_entry_set_icon_from_icon_name(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY, "edit-clear-symbolic");
    if (field.textColor) applyCss(entry, "* {color:" + cssColor(*field.textColor) + ";}");
    g_object_set_data(G_OBJECT(entry), "ztk-index", GSIZE_TO_POINTER(i));
    g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer data) {
                       auto* model = static_cast<AlertController*>(data);
                       auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(editable), "ztk-index"));
                       if (index < model->textFields().size())
                         model->textFields()[index].text = gtk_entry_get_text(GTK_ENTRY(editable));
                     }),
                     &alert);
    g_signal_connect(entry, "icon-press", G_CALLBACK(+[](GtkEntry* e, GtkEntryIconPosition, GdkEvent*, gpointer) {
                       gtk_entry_set_text(e, "");
                     }),
                     nullptr);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  }
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  for (std::size_t i = 0; i < alert.actions().size(); ++i) {
    GtkWidget* button = gtk_button_new_with_label(alert.actions()[i].title.c_str());
    g_object_set_data(G_OBJECT(button), "ztk-index", GSIZE_TO_POINTER(i));
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer data) {
                       auto* model = static_cast<AlertController*>(data);
                       auto held = std::static_pointer_cast<AlertController>(model->shared_from_this());
                       auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(b), "ztk-index"));
                       onMain([held, index] { held->choose(index); });
                     }),
                     &alert);
    gtk_box_pack_start(GTK_BOX(buttons), button, FALSE, FALSE, 0);
  }
  gtk_box_pack_end(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_object_set_data_full(G_OBJECT(window), "ztk-alert", new std::shared_ptr<AlertController>(held),
                         [](gpointer p) { delete static_cast<std::shared_ptr<AlertController>*>(p); });
}

// Shows the window's snapshots in a borderless window over the host window.
class OverlayPeer final : public View::Peer {
 public:
  explicit OverlayPeer(Window& window) : window_(window) {}
  ~OverlayPeer() override {
    if (shown_) gtk_widget_destroy(shown_);
  }
  void viewChanged() override {}
  void subviewsChanged() override {
    guarded("snapshot", [&] {
      if (shown_) {
        gtk_widget_destroy(shown_);
        shown_ = nullptr;
      }
      const auto& views = window_.overlayView()->subviews();
      if (views.empty()) return;
      auto* snapshot = dynamic_cast<WidgetPeer*>(views.back()->peer());
      auto* host = static_cast<GtkWindow*>(window_.nativeWindow());
      if (!snapshot || !snapshot->pixbuf() || !host) return;
      shown_ = gtk_window_new(GTK_WINDOW_POPUP);
      g_object_set_data(G_OBJECT(shown_), kSdkWindowKey, GINT_TO_POINTER(1));
      gtk_window_set_transient_for(GTK_WINDOW(shown_), host);
      int x = 0, y = 0, w = 0, h = 0;
      gtk_window_get_position(host, &x, &y);
      gtk_window_get_size(host, &w, &h);
      gtk_window_move(GTK_WINDOW(shown_), x, y);
      gtk_window_set_default_size(GTK_WINDOW(shown_), w, h);
      gtk_container_add(GTK_CONTAINER(shown_), gtk_image_new_from_pixbuf(snapshot->pixbuf()));
      gtk_widget_show_all(shown_);
    });
  }

 private:
  Window& window_;
  GtkWidget* shown_ = nullptr;
};

}  // namespace

std::shared_ptr<GtkUIBackend> GtkUIBackend::shared() {
  static auto* backend = new std::shared_ptr<GtkUIBackend>(std::make_shared<GtkUIBackend>());
  return *backend;
}

std::shared_ptr<Window> GtkUIBackend::windowFor(void* gtkWindow) {
  if (!gtkWindow) return nullptr;
  auto* existing = static_cast<std::shared_ptr<Window>*>(g_object_get_data(G_OBJECT(gtkWindow), kPortWindowKey));
  if (existing) return *existing;
  auto window = std::make_shared<Window>(gtkWindow);
  window->overlayView()->setPeer(std::make_unique<OverlayPeer>(*window));
  g_object_set_data_full(G_OBJECT(gtkWindow), kPortWindowKey, new std::shared_ptr<Window>(window),
                         [](gpointer p) { delete static_cast<std::shared_ptr<Window>*>(p); });
  return window;
}

std::vector<Scene> GtkUIBackend::connectedScenes() {
  if (!GtkRuntime::available()) return {};
  Scene scene;
  GList* toplevels = gtk_window_list_toplevels();
  std::shared_ptr<Window> lastShown;
  bool anyActive = false;
  for (GList* item = toplevels; item; item = item->next) {
    auto* gtkWindow = GTK_WINDOW(item->data);
    if (g_object_get_data(G_OBJECT(gtkWindow), kSdkWindowKey)) continue;
    if (!gtk_widget_get_visible(GTK_WIDGET(gtkWindow)) ||
        gtk_window_get_window_type(gtkWindow) != GTK_WINDOW_TOPLEVEL) {
      continue;
    }
    auto window = windowFor(gtkWindow);
    const bool active = gtk_window_is_active(gtkWindow);
    anyActive = anyActive || active;
    window->setKeyWindow(active);
    scene.windows.push_back(window);
    lastShown = window;
  }
  g_list_free(toplevels);
  // Without a window manager no window gets the focus: the host window shown last counts.
  if (!anyActive && lastShown) lastShown->setKeyWindow(true);
  if (scene.windows.empty()) return {};
  return {scene};
}

std::shared_ptr<Window> GtkUIBackend::keyWindow() {
  if (!GtkRuntime::available()) return nullptr;
  if (auto* application = g_application_get_default(); application && GTK_IS_APPLICATION(application)) {
    if (GtkWindow* active = gtk_application_get_active_window(GTK_APPLICATION(application))) {
      if (!g_object_get_data(G_OBJECT(active), kSdkWindowKey)) {
        auto window = windowFor(active);
        window->setKeyWindow(true);
        return window;
      }
    }
  }
  for (const auto& scene : connectedScenes()) {
    for (const auto& window : scene.windows) {
      if (window->isKeyWindow() && gtk_window_is_active(static_cast<GtkWindow*>(window->nativeWindow()))) return window;
    }
  }
  return nullptr;
}

bool GtkUIBackend::hasDisplay() const { return GtkRuntime::available(); }

std::string GtkUIBackend::systemVersion() const {
  struct utsname name {};
  if (uname(&name) != 0) return "0.0";
  return name.release;
}

void GtkUIBackend::present(ViewController& presenting, ViewController& presented, bool, std::function<void()> done) {
  guarded("present", [&] {
    if (!GtkRuntime::available()) return;
    GtkWindow* parent = gtkWindowOf(presenting);
    GtkWindow* host = hostWindowOf(presenting);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_set_data(G_OBJECT(window), kSdkWindowKey, GINT_TO_POINTER(1));
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_title(GTK_WINDOW(window), presented.title().c_str());
    if (auto* alert = dynamic_cast<AlertController*>(&presented)) {
      gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
      gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
      buildAlert(*alert, window);
    } else {
      int x = 0, y = 0, w = 800, h = 600;
      if (host) {
        gtk_window_get_position(host, &x, &y);
        gtk_window_get_size(host, &w, &h);
      }
      gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
      gtk_window_move(GTK_WINDOW(window), x, y);
      gtk_window_set_default_size(GTK_WINDOW(window), w, h);
      gtk_container_add(GTK_CONTAINER(window), widgetFor(*presented.view()));
    }
    // Closing the window from outside goes through the screen's own road: nothing here
    // destroys it but dismiss().
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);
    shownScreens()[&presented] = ShownScreen{GTK_WIDGET(g_object_ref(window))};
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
  });
  onMain(std::move(done));
}

void GtkUIBackend::dismiss(ViewController& presented, bool, std::function<void()> done) {
  guarded("dismiss", [&] {
    for (ViewController* screen = &presented; screen; screen = screen->presentedViewController().get()) {
      auto it = shownScreens().find(screen);
      if (it == shownScreens().end()) continue;
      GtkWidget* window = it->second.window;
      shownScreens().erase(it);
      if (screen->isViewLoaded()) {
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window))) gtk_container_remove(GTK_CONTAINER(window), child);
        unrealize(*screen->view());
      }
      gtk_widget_destroy(window);
      g_object_unref(window);
    }
  });
  onMain(std::move(done));
}

std::shared_ptr<SnapshotView> GtkUIBackend::snapshot(ViewController& screen) {
  auto it = shownScreens().find(&screen);
  if (it == shownScreens().end()) return nullptr;
  GdkWindow* gdkWindow = gtk_widget_get_window(it->second.window);
  if (!gdkWindow) return nullptr;
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow), gdk_window_get_height(gdkWindow));
  if (!pixbuf) return nullptr;
  auto view = std::make_shared<SnapshotView>(screen.isViewLoaded() ? screen.view()->identifier() : std::string());
  auto peer = std::make_unique<WidgetPeer>(*view, gtk_drawing_area_new());
  peer->setPixbuf(pixbuf);
  view->setPeer(std::move(peer));
  return view;
}

bool GtkUIBackend::openURL(const std::string& url) {
  if (!isOpenableURL(url)) return false;
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) {
    ZTK_LOG_WARN("opening a link failed: {}", error->message);
    g_error_free(error);
  }
  return ok;
}

void* GtkUIBackend::widgetOf(View& view) {
  auto* peer = dynamic_cast<WidgetPeer*>(view.peer());
  return peer ? peer->widget() : nullptr;
}

void* GtkUIBackend::nativeWindowOf(ViewController& screen) const {
  auto it = shownScreens().find(&screen);
  return it == shownScreens().end() ? nullptr : it->second.window;
}

bool GtkUIBackend::saveScreenshot(ViewController& screen, const std::string& path) {
  auto* window = static_cast<GtkWidget*>(nativeWindowOf(screen));
  if (!window) return false;
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (!gdkWindow) return false;
  GdkPixbuf* pixbuf =
      gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow), gdk_window_get_height(gdkWindow));
  if (!pixbuf) return false;
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

bool GtkUIBackend::waitForPaint(void* window, std::chrono::milliseconds timeout) {
  auto* widget = static_cast<GtkWidget*>(window);
  GdkFrameClock* clock = widget ? gtk_widget_get_frame_clock(widget) : nullptr;
  if (!clock) return false;
  bool painted = false;
  const gulong handler =
      g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  gtk_widget_queue_draw(widget);
  const bool seen = MainQueue::shared().runUntil([&] { return painted; }, timeout);
  g_signal_handler_disconnect(clock, handler);
  return seen;
}

bool GtkUIBackend::waitForContent(void* widget, std::chrono::milliseconds timeout) {
  auto* content = static_cast<GtkWidget*>(widget);
  GtkWidget* window = content ? gtk_widget_get_toplevel(content) : nullptr;
  if (!window || !gtk_widget_is_toplevel(window)) return false;
  // What the widget draws itself, without the views laid over it (a spinner over a web view
  // that has no page yet); a web view draws a page that arrived by asking for a paint.
  auto drawsContent = [content] {
    const int width = gtk_widget_get_allocated_width(content), height = gtk_widget_get_allocated_height(content);
    if (width <= 0 || height <= 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(content, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto pixel = [&](int x, int y) {
      std::uint32_t value;
      std::memcpy(&value, data + y * stride + x * 4, sizeof value);
      return value;
    };
    bool varied = false;
    for (int y = 0; y < height && !varied; y += 2) {
      for (int x = 0; x < width && !varied; x += 2) varied = pixel(x, y) != pixel(0, 0);
    }
    cairo_surface_destroy(surface);
    return varied;
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  while (!drawsContent()) {
    if (left().count() <= 0 || !waitForPaint(window, left())) return false;
  }
  // Once more, so that the window shows it too.
  return waitForPaint(window, std::max(left(), std::chrono::milliseconds::zero()));
}

}  // namespace ztk::platform::ui
