# The web port's WebKitGTK back end, and GTK for it and for the UI port's back end.
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
target_link_libraries(ZandrelTetherKit PRIVATE PkgConfig::WEBKITGTK PkgConfig::GTK3)

# A file that runs no SDK code and that the SDK finds from its own file name in `folder`
# (beside the resources): it is built there beside the shared library (lib/), copied beside
# the programs that link the SDK statically (bin/) in the build tree, and installed beside
# the library. Like the web processes it runs in or beside, it is not built with the
# sanitizers.
function(ztk_beside_the_library target folder)
  set(output ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${folder})
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${output} RUNTIME_OUTPUT_DIRECTORY ${output})
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "sanitize")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}/
    COMMENT "Copying ${target} beside the programs")
  add_dependencies(ZandrelTetherKit ${target})
  install(TARGETS ${target}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${folder} COMPONENT Runtime
    RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/${folder} COMPONENT Runtime)
endfunction()

# The SDK's web-process extension: a module WebKitGTK loads into its web processes, in
# WebExtensions of the library's private folder, by the name the engine looks for
# (web_process::kModule).
pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(ztk_web_extension MODULE ${CMAKE_CURRENT_LIST_DIR}/WebKit/Extension/WebProcessExtension.cc)
target_include_directories(ztk_web_extension PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ztk_web_extension PRIVATE PkgConfig::WEBKIT_EXTENSION ztk_warnings)
set_target_properties(ztk_web_extension PROPERTIES OUTPUT_NAME ZandrelTetherKitWebExtension PREFIX lib)
target_link_options(ztk_web_extension PRIVATE LINKER:-z,defs LINKER:--as-needed)
ztk_beside_the_library(ztk_web_extension ${ZTK_PRIVATE_DIR}/WebExtensions)

# The SDK's user-agent program, which prints the engine's default user agent so that a host
# does not set up the engine's graphics in its own process at start-up; in the library's
# private folder.
add_executable(ztk_user_agent ${CMAKE_CURRENT_LIST_DIR}/WebKit/Program/UserAgentProgramMain.cc)
target_link_libraries(ztk_user_agent PRIVATE PkgConfig::WEBKITGTK PkgConfig::GTK3 ztk_warnings)
set_target_properties(ztk_user_agent PROPERTIES OUTPUT_NAME ztk-user-agent)
target_link_options(ztk_user_agent PRIVATE LINKER:--as-needed)
ztk_beside_the_library(ztk_user_agent ${ZTK_PRIVATE_DIR})
