# The SDK's resource bundle: Resources/ is copied beside the library, into
# lib/ZandrelTetherKit/Resources, where the library looks for it at run time.
set(ZTK_RESOURCES_BUILD_DIR ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/ZandrelTetherKit/Resources)
file(GLOB_RECURSE ZTK_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Resources/*)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ztk_resources.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZTK_RESOURCES_BUILD_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/Resources ${ZTK_RESOURCES_BUILD_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ztk_resources.stamp
  DEPENDS ${ZTK_RESOURCE_FILES}
  COMMENT "Copying the SDK resources beside the library")
add_custom_target(ztk_resources DEPENDS ${CMAKE_BINARY_DIR}/ztk_resources.stamp)
add_dependencies(ZandrelTetherKit ztk_resources)
target_link_libraries(ZandrelTetherKit PRIVATE ${CMAKE_DL_LIBS})
# Only builds that carry tests know their own build tree as a second place to look.
if(ZTK_BUILD_TESTS)
  target_compile_definitions(ZandrelTetherKit PRIVATE ZTK_BUILD_TREE_RESOURCES_DIR="${ZTK_RESOURCES_BUILD_DIR}")
endif()
