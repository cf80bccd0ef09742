# The SDK's resource bundle: the folder Resources of the library's private folder
# (ZTK_PRIVATE_DIR, ZandrelTetherKit/<SONAME number>) beside the file that holds the SDK's
# code, found at run time through that file's own name. The build copies Resources/ beside
# the shared library (lib/) and beside the programs that link the SDK statically (bin/: tests,
# tools, the sample); the installed library finds its copy the same way.
file(CONFIGURE OUTPUT ${ZTK_GENERATED_DIR}/Platform/Bundle/PrivateFolder.h CONTENT "#pragma once

// Generated from ZTK_PRIVATE_DIR (src/Platform/Bundle/Bundle.cmake).
namespace ztk::platform {

// The library's private folder, relative to the folder of the file that holds the SDK's code:
// it bears the number of the library's SONAME.
inline constexpr const char* kSdkPrivateFolder = \"@ZTK_PRIVATE_DIR@\";

}  // namespace ztk::platform
" @ONLY)
set(ZTK_RESOURCES_BUILD_DIRS
  ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${ZTK_PRIVATE_DIR}/Resources
  ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${ZTK_PRIVATE_DIR}/Resources)
file(GLOB_RECURSE ZTK_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Resources/*)
set(ztk_copy_resources "")
foreach(dir ${ZTK_RESOURCES_BUILD_DIRS})
  list(APPEND ztk_copy_resources
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/Resources ${dir})
endforeach()
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ztk_resources.stamp
  ${ztk_copy_resources}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ztk_resources.stamp
  DEPENDS ${ZTK_RESOURCE_FILES}
  COMMENT "Copying the SDK resources beside the libraries and programs")
add_custom_target(ztk_resources DEPENDS ${CMAKE_BINARY_DIR}/ztk_resources.stamp)
add_dependencies(ZandrelTetherKit ztk_resources)
target_link_libraries(ZandrelTetherKit PRIVATE ${CMAKE_DL_LIBS})
