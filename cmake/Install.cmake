# What `cmake --install` puts under the prefix, and the Debian packages CPack makes of it:
# - Runtime (package libzandreltetherkit1): the shared library with its SONAME, and the SDK's
#   resources in <libdir>/ZandrelTetherKit/Resources, beside the library, where it finds them
#   from its own file name;
# - Development (package libzandreltetherkit-dev): the public headers, the library's link
#   name, the CMake package (find_package(ZandrelTetherKit CONFIG), target
#   ZandrelTetherKit::ZandrelTetherKit), the pkg-config file (ZandrelTetherKit.pc) and, with
#   ZTK_BUILD_SANDBOX, the sandbox back-end program `ztk-sandbox` (tools/CMakeLists.txt).
# Only nlohmann-json, which the public headers use, is passed on to the users.
include(CMakePackageConfigHelpers)

# Installing and packaging take what was built and never start a build themselves (so a
# package made from a tree whose tests did not build still holds only the built library).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ZTK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZandrelTetherKit)

install(TARGETS ztk_shared EXPORT ZandrelTetherKitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ZandrelTetherKit ${ZTK_GENERATED_INCLUDE_DIR}/ZandrelTetherKit
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Resources/
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/ZandrelTetherKit/Resources COMPONENT Runtime)

install(EXPORT ZandrelTetherKitTargets NAMESPACE ZandrelTetherKit::
  DESTINATION ${ZTK_INSTALL_CMAKEDIR} COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZandrelTetherKitConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ZandrelTetherKitConfig.cmake INSTALL_DESTINATION ${ZTK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZandrelTetherKitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ZandrelTetherKitConfig.cmake ${CMAKE_BINARY_DIR}/ZandrelTetherKitConfigVersion.cmake
  DESTINATION ${ZTK_INSTALL_CMAKEDIR} COMPONENT Development)

# The pkg-config file finds the prefix from its own place, so the installed tree may move.
file(RELATIVE_PATH ZTK_PC_PREFIX_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZandrelTetherKit.pc.in ${CMAKE_BINARY_DIR}/ZandrelTetherKit.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/ZandrelTetherKit.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

# Debian packages: `cpack -G DEB` in the build tree. The runtime package's dependencies are
# computed from the library's own needs (dpkg-shlibdeps).
set(ZTK_PACKAGE_CONTACT "ZandrelTetherKit maintainers <maintainers@tetherkit.invalid>" CACHE STRING
  "Maintainer of the Debian packages")
set(CPACK_PACKAGE_NAME zandreltetherkit)
set(CPACK_PACKAGE_VENDOR "Zandrel")
set(CPACK_PACKAGE_CONTACT "${ZTK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client SDK for linking accounts at video streaming services")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzandreltetherkit${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzandreltetherkit-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libzandreltetherkit${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), nlohmann-json3-dev (>= 3.11)")
if(ZTK_BUILD_SANDBOX)
  # The sandbox's libraries are computed from the program; it makes its test CA with the
  # `openssl` command.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS ON)
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ", openssl")
endif()
include(CPack)
