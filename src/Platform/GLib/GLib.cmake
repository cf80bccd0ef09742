# GLib: the main loop that the main queue runs inside with the GTK and WebKitGTK back ends.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
target_link_libraries(ZandrelTetherKit PRIVATE PkgConfig::GLIB)
