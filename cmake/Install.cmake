# What `cmake --install` puts under the prefix, and the Debian packages CPack makes of it
# (<libdir> is lib/<multiarch triplet> on Debian, as the top CMakeLists.txt says):
# - Runtime (package libzandreltetherkit1): the shared library with its SONAME, and the SDK's
#   resources in <libdir>/ZandrelTetherKit/Resources, beside the library, where it finds them
#   from its own file name (its web-process extension and user-agent program too, from
#   src/Platform/Web/Web.cmake);
# - Development (package libzandreltetherkit-dev): the public headers (the generated
#   ZandrelTetherKit/Version.h among them), the library's link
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

# The pkg-config file names the prefix it is installed under, so that its paths are plain
# (${prefix}/include, not a path that climbs out of the pkgconfig folder). That prefix is
# known only when installing (`cmake --install --prefix`, or /usr for the Debian packages):
# the file is written then, straight to where it goes, so that installs into several
# prefixes at once do not share a file in the build tree.
# ZTK_PC_PREFIX stays a placeholder here, for the install step to fill in.
set(ZTK_PC_PREFIX "@ZTK_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZandrelTetherKit.pc.in ${CMAKE_BINARY_DIR}/ZandrelTetherKit.pc.install @ONLY)
install(CODE "
  set(ZTK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(ztk_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/ZandrelTetherKit.pc\")
  message(STATUS \"Installing: \${ztk_pc}\")
  configure_file(\"${CMAKE_BINARY_DIR}/ZandrelTetherKit.pc.install\" \"\${ztk_pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${ztk_pc}\")
" COMPONENT Development)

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
# The runtime package's shlibs file names the shared library, for the packages built against
# it. It is written here, not by CPack: CPack would list every shared object of the package,
# the web-process extension among them, a module without a SONAME (nothing links it) that it
# then warns about.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian-runtime/shlibs CONTENT
  "libZandrelTetherKit ${PROJECT_VERSION_MAJOR} libzandreltetherkit${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-runtime/shlibs)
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
