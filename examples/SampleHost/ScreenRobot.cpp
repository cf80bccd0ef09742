#include "ScreenRobot.h"

#include <ZandrelTetherKit/MainQueue.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace sample {

namespace {

using namespace std::chrono_literals;

// What the page draws now, rendered by the web engine itself: an image of the view's visible
// area. Null when it cannot be had within 10 s.
cairo_surface_t* pageSnapshot(WebKitWebView* view) {
  struct Result {
    bool done = false;
    bool abandoned = false;  // the wait gave up: the image that comes later is let go
    cairo_surface_t* surface = nullptr;
  };
  auto result = std::make_shared<Result>();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* answer, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> held(static_cast<std::shared_ptr<Result>*>(data));
        GError* error = nullptr;
        (*held)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), answer, &error);
        if (error) g_error_free(error);
        if ((*held)->abandoned && (*held)->surface) cairo_surface_destroy((*held)->surface);
        (*held)->done = true;
      },
      new std::shared_ptr<Result>(result));
  if (!ztk::MainQueue::runUntil([&] { return result->done; }, 10s)) {
    result->abandoned = true;
    return nullptr;
  }
  return result->surface;
}

// How many pixels of the area x, y of `picture` differ clearly from the same pixels of
// `snapshot` (as large as the area), and how many were compared.
std::pair<long, long> differences(GdkPixbuf* picture, int x, int y, cairo_surface_t* snapshot) {
  cairo_surface_flush(snapshot);
  if (cairo_image_surface_get_format(snapshot) != CAIRO_FORMAT_ARGB32 &&
      cairo_image_surface_get_format(snapshot) != CAIRO_FORMAT_RGB24) {
    return {1, 1};
  }
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const int snapshotStride = cairo_image_surface_get_stride(snapshot);
  const unsigned char* snapshotPixels = cairo_image_surface_get_data(snapshot);
  const int width = std::min(cairo_image_surface_get_width(snapshot), gdk_pixbuf_get_width(picture) - x);
  const int height = std::min(cairo_image_surface_get_height(snapshot), gdk_pixbuf_get_height(picture) - y);
  if (x < 0 || y < 0 || width <= 0 || height <= 0) return {1, 1};
  long differing = 0;
  for (int row = 0; row < height; ++row) {
    const guchar* p =
        pixels + static_cast<std::ptrdiff_t>(row + y) * stride + static_cast<std::ptrdiff_t>(x) * channels;
    const unsigned char* q = snapshotPixels + static_cast<std::ptrdiff_t>(row) * snapshotStride;
    for (int column = 0; column < width; ++column, p += channels, q += 4) {
      std::uint32_t s = 0;  // a native-endian 0xAARRGGBB word
      std::memcpy(&s, q, sizeof s);
      const int red = (s >> 16) & 0xff, green = (s >> 8) & 0xff, blue = s & 0xff;
      if (std::abs(p[0] - red) > 32 || std::abs(p[1] - green) > 32 || std::abs(p[2] - blue) > 32) ++differing;
    }
  }
  return {differing, static_cast<long>(width) * height};
}

// Waits for the window to draw a frame asked for now; false when none comes.
bool drawFrame(GtkWidget* window) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  if (!clock) return false;
  g_object_ref(clock);
  bool drawn = false;
  const gulong handler =
      g_signal_connect(clock, "after-paint",
                       G_CALLBACK(+[](GdkFrameClock*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &drawn);
  gtk_widget_queue_draw(window);
  const bool came = ztk::MainQueue::runUntil([&] { return drawn; }, 10s);
  g_signal_handler_disconnect(clock, handler);
  g_object_unref(clock);
  return came;
}

// Whether `picture` holds a pixel that is not black.
bool drawnOn(GdkPixbuf* picture) {
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  for (int row = 0; row < gdk_pixbuf_get_height(picture); ++row) {
    const guchar* p = pixels + static_cast<std::ptrdiff_t>(row) * stride;
    for (int column = 0; column < gdk_pixbuf_get_width(picture); ++column, p += channels) {
      if (p[0] | p[1] | p[2]) return true;
    }
  }
  return false;
}

}  // namespace

void check(bool condition, const std::string& what) {
  if (!condition) throw StepFailed(what);
}

void waitFor(const std::function<bool()>& done, const std::string& what, std::chrono::milliseconds timeout) {
  check(ztk::MainQueue::runUntil(done, timeout), "timed out waiting for " + what);
}

GtkWidget* ScreenRobot::frontScreen() const {
  std::vector<GtkWindow*> screens;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (GTK_WIDGET(window) == host_ || !gtk_widget_get_visible(GTK_WIDGET(window)) || GTK_IS_OFFSCREEN_WINDOW(window) ||
        gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) {
      continue;
    }
    screens.push_back(window);
  }
  g_list_free(toplevels);
  for (GtkWindow* candidate : screens) {
    bool covered = false;
    for (GtkWindow* other : screens) covered = covered || gtk_window_get_transient_for(other) == candidate;
    if (!covered) return GTK_WIDGET(candidate);
  }
  return nullptr;
}

GtkWidget* ScreenRobot::find(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches, bool shownOnly) {
  if (!root || (shownOnly && !gtk_widget_get_mapped(root))) return nullptr;
  if (matches(root)) return root;
  GtkWidget* found = nullptr;
  for (GtkWidget* child : children(root)) {
    if ((found = find(child, matches, shownOnly))) break;
  }
  return found;
}

GtkWidget* ScreenRobot::named(GtkWidget* root, const char* name, bool shownOnly) {
  return find(
      root, [name](GtkWidget* w) { return g_strcmp0(gtk_widget_get_name(w), name) == 0; }, shownOnly);
}

GtkWidget* ScreenRobot::ofType(GtkWidget* root, GType type) {
  return find(root, [type](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); });
}

GtkWidget* ScreenRobot::button(GtkWidget* root, const std::string& label) {
  return find(root, [&label](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), label.c_str()) == 0;
  });
}

std::vector<std::string> ScreenRobot::labels(GtkWidget* root) {
  std::vector<std::string> texts;
  find(root, [&texts](GtkWidget* w) {
    if (GTK_IS_LABEL(w)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
    return false;
  });
  return texts;
}

std::vector<GtkWidget*> ScreenRobot::children(GtkWidget* container) {
  std::vector<GtkWidget*> out;
  if (!GTK_IS_CONTAINER(container)) return out;
  // Internal children too (a dialog's box, a scrolled window's view): forall, not foreach.
  gtk_container_forall(
      GTK_CONTAINER(container),
      [](GtkWidget* child, gpointer list) { static_cast<decltype(out)*>(list)->push_back(child); }, &out);
  return out;
}

bool ScreenRobot::spinning(GtkWidget* widget) {
  if (!widget || !GTK_IS_SPINNER(widget) || !gtk_widget_get_mapped(widget)) return false;
  gboolean active = FALSE;
  g_object_get(widget, "active", &active, nullptr);
  return active;
}

WebKitWebView* ScreenRobot::webView(GtkWidget* root) {
  GtkWidget* view = ofType(root, WEBKIT_TYPE_WEB_VIEW);
  return view ? WEBKIT_WEB_VIEW(view) : nullptr;
}

std::optional<ztk::Json> ScreenRobot::evaluate(WebKitWebView* view, const std::string& script) {
  if (!view) return std::nullopt;
  struct Result {
    bool done = false;
    std::optional<ztk::Json> value;
  };
  auto result = std::make_shared<Result>();
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* answer, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> held(static_cast<std::shared_ptr<Result>*>(data));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), answer, &error)) {
          if (gchar* json = jsc_value_to_json(value, 0)) {
            ztk::Json parsed = ztk::Json::parse(json, nullptr, false);
            if (!parsed.is_discarded()) (*held)->value = std::move(parsed);
            g_free(json);
          }
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        (*held)->done = true;
      },
      new std::shared_ptr<Result>(result));
  ztk::MainQueue::runUntil([&] { return result->done; }, 10s);
  return result->value;
}

void ScreenRobot::saveWhenPainted(GtkWidget* window, WebKitWebView* view, const std::string& path) {
  using Picture = std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)>;
  using Snapshot = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
  // Held for the wait, in which the SDK's code runs too.
  std::unique_ptr<GtkWidget, decltype(&g_object_unref)> held(GTK_WIDGET(g_object_ref(window)), g_object_unref);
  GdkWindow* drawn = gtk_widget_get_window(window);
  check(drawn != nullptr, "the window of " + path + " is not shown");
  Picture picture(nullptr, g_object_unref);
  waitFor(
      [&] {
        picture.reset();
        if (!gtk_widget_get_mapped(window) || !drawFrame(window)) return false;
        picture.reset(
            gdk_pixbuf_get_from_window(drawn, 0, 0, gdk_window_get_width(drawn), gdk_window_get_height(drawn)));
        if (!picture) return false;
        if (!view) return drawnOn(picture.get());
        // The page as the engine draws it now, against the frame the window shows: a frame
        // from before the page's last change, or from before its first paint, differs.
        int x = 0, y = 0;
        Snapshot snapshot(pageSnapshot(view), cairo_surface_destroy);
        if (!snapshot || !gtk_widget_translate_coordinates(GTK_WIDGET(view), window, 0, 0, &x, &y)) return false;
        const auto [differing, compared] = differences(picture.get(), x, y, snapshot.get());
        return compared > 1 && differing <= std::max(64L, compared / 5000);
      },
      "a painted frame for " + path, 20s);
  check(gdk_pixbuf_save(picture.get(), path.c_str(), "png", nullptr, nullptr), "no screenshot " + path);
}

}  // namespace sample
