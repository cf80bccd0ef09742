# The web port's WebKitGTK back end, and GTK for it and for the UI port's back end.
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(ZandrelTetherKit PRIVATE PkgConfig::WEBKITGTK PkgConfig::GTK3)

# The SDK's web-process extension: a module WebKitGTK loads into its web processes, which
# run no SDK code. It lies in ZandrelTetherKit/WebExtensions beside the resources, where the
# engine finds it from the SDK's own file name: beside the shared library (lib/) and beside
# the programs that link the SDK statically (bin/) in the build tree, and beside the
# installed library. The web processes are not built with the sanitizers, so neither is it.
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(ztk_web_extension MODULE ${CMAKE_CURRENT_LIST_DIR}/WebKit/Extension/WebProcessExtension.cc)
target_include_directories(ztk_web_extension PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ztk_web_extension PRIVATE PkgConfig::WEBKIT_EXTENSION ztk_warnings)
set(ZTK_WEB_EXTENSION_DIR ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/ZandrelTetherKit/WebExtensions)
set_target_properties(ztk_web_extension PROPERTIES
  OUTPUT_NAME ZandrelTetherKitWebExtension PREFIX lib
  LIBRARY_OUTPUT_DIRECTORY ${ZTK_WEB_EXTENSION_DIR})
foreach(property COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(options ztk_web_extension ${property})
  if(options)
    list(FILTER options EXCLUDE REGEX "sanitize")
    set_target_properties(ztk_web_extension PROPERTIES ${property} "${options}")
  endif()
endforeach()
target_link_options(ztk_web_extension PRIVATE LINKER:-z,defs LINKER:--as-needed)
add_custom_command(TARGET ztk_web_extension POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/ZandrelTetherKit/WebExtensions
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ztk_web_extension>
    ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/ZandrelTetherKit/WebExtensions/
  COMMENT "Copying the web-process extension beside the programs")
add_dependencies(ZandrelTetherKit ztk_web_extension)
install(TARGETS ztk_web_extension
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/ZandrelTetherKit/WebExtensions COMPONENT Runtime)
