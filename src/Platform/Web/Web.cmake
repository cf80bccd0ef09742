# The web port's WebKitGTK back end, and GTK for it and for the UI port's back end.
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(ZandrelTetherKit PRIVATE PkgConfig::WEBKITGTK PkgConfig::GTK3)
