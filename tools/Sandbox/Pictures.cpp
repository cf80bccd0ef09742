#include "Sandbox/Pictures.h"

#include <cairo.h>

#include <functional>

namespace ztk::sandbox {

std::string paintPicture(const std::string& label, int width, int height) {
  const std::size_t hash = std::hash<std::string>{}(label);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.25 + (hash & 0xff) / 512.0, 0.25 + ((hash >> 8) & 0xff) / 512.0,
                       0.25 + ((hash >> 16) & 0xff) / 512.0);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, height / 6.0);
  cairo_move_to(cr, 8, height - 10);
  cairo_show_text(cr, label.c_str());
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace ztk::sandbox
