# What `cmake --install` puts under the prefix, and the Debian packages CPack makes of it
# (<libdir> is lib/<multiarch triplet> on Debian, as the top CMakeLists.txt says):
# - Runtime (package libzandreltetherkit<SONAME number>): the shared library with its SONAME,
#   and the SDK's resources in the library's private folder, <libdir>/ZandrelTetherKit/<SONAME
#   number>/Resources (ZTK_PRIVATE_DIR), beside the library, where it finds them from its own
#   file name (its web-process extension and user-agent program too, from
#   src/Platform/Web/Web.cmake). Nothing in it has a path that the runtime package of another
#   SONAME has, and nothing outside <libdir> differs from one architecture to another
#   (Multi-Arch: same);
# - Development (package libzandreltetherkit-dev): the public headers (the generated
#   ZandrelTetherKit/Version.h among them), the library's link
#   name, the CMake package (find_package(ZandrelTetherKit CONFIG), target
#   ZandrelTetherKit::ZandrelTetherKit, which carries C++20 for the headers), the pkg-config
#   file (ZandrelTetherKit.pc) and the example host HeadlessHost in the package's examples;
# - Sandbox (package ztk-sandbox, which the development package recommends), with
#   ZTK_BUILD_SANDBOX: the sandbox back-end program `ztk-sandbox` (tools/CMakeLists.txt) with
#   its manual page;
# - each package's copyright and changelog in share/doc/<package>/.
# Only nlohmann-json, which the public headers use, is passed on to the users.
include(CMakePackageConfigHelpers)

# Installing and packaging take what was built and never start a build themselves (so a
# package made from a tree whose tests did not build still holds only the built library).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Every installed file has its own mode whatever the modes of the source tree (a tree made by
# `git archive`, or checked out under umask 002, has files of mode 0664) and whatever the
# umask of the install: the rules below copy no mode from the sources (install(FILES) and
# install(DIRECTORY) give files 0644 and the folders they name 0755; install(TARGETS) gives
# programs 0755 and, on Debian, shared objects 0644), and the folders that an install makes
# to hold them are 0755 too, under the prefix of `cmake --install` (InstallFolders.cmake) and
# in the packages (PackageFolders.cmake); such a folder that is already there (a prefix's
# lib/pkgconfig) keeps its mode.
# ztk_install_written(COMPONENT DESTINATION CODE): installs the file <prefix>/DESTINATION that
# CODE writes when installing, to the path ${ztk_written}, for a file whose text is known only
# then, or made by a program. It gets the mode of an installed file, 0644, and the folders
# that are made for it the mode of an installed folder, as the other rules give them: CODE
# may copy a source's mode, and what it makes follows the umask.
function(ztk_install_written component destination code)
  install(CODE "
    set(ztk_written \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
    message(STATUS \"Installing: \${ztk_written}\")
    get_filename_component(ztk_folder \"\${ztk_written}\" DIRECTORY)
    set(ztk_missing_folders \"\")
    while(ztk_folder AND NOT IS_DIRECTORY \"\${ztk_folder}\")
      list(PREPEND ztk_missing_folders \"\${ztk_folder}\")
      get_filename_component(ztk_folder \"\${ztk_folder}\" DIRECTORY)
    endwhile()
    foreach(ztk_folder IN LISTS ztk_missing_folders)
      file(MAKE_DIRECTORY \"\${ztk_folder}\")
      file(CHMOD \"\${ztk_folder}\" PERMISSIONS \${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
    endforeach()
    ${code}
    file(CHMOD \"\${ztk_written}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${ztk_written}\")
  " COMPONENT ${component})
endfunction()

set(ZTK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZandrelTetherKit)

install(TARGETS ztk_shared EXPORT ZandrelTetherKitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ZandrelTetherKit ${ZTK_GENERATED_INCLUDE_DIR}/ZandrelTetherKit
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Resources/
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/${ZTK_PRIVATE_DIR}/Resources COMPONENT Runtime)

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
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZandrelTetherKit.pc.in ${CMAKE_BINARY_DIR}/ZandrelTetherKit.pc.install @ONLY
  NO_SOURCE_PERMISSIONS)
ztk_install_written(Development ${CMAKE_INSTALL_LIBDIR}/pkgconfig/ZandrelTetherKit.pc "
  set(ZTK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_BINARY_DIR}/ZandrelTetherKit.pc.install\" \"\${ztk_written}\" @ONLY NO_SOURCE_PERMISSIONS)
")

# What Debian asks of a package besides its files: its copyright and changelog in
# /usr/share/doc/<package>/, and a manual page for each program in the PATH. The compressed
# ones are written when installing, straight to where they go, as the pkg-config file is,
# with `gzip -9n` (no name, no time stamp: the same sources make the same package).
set(ZTK_RUNTIME_PACKAGE libzandreltetherkit${ZTK_SOVERSION})
set(ZTK_DEVELOPMENT_PACKAGE libzandreltetherkit-dev)
set(ZTK_SANDBOX_PACKAGE ztk-sandbox)
find_program(ZTK_GZIP gzip REQUIRED)
function(ztk_install_gzipped source destination component)
  ztk_install_written(${component} ${destination} "
    execute_process(COMMAND \"${ZTK_GZIP}\" -9n -c \"${source}\" OUTPUT_FILE \"\${ztk_written}\"
      RESULT_VARIABLE ztk_gz_status)
    if(NOT ztk_gz_status EQUAL 0)
      message(FATAL_ERROR \"gzip -9n ${source}: \${ztk_gz_status}\")
    endif()
  ")
endfunction()
# The changelog's latest entry is the version being built: a new version gets an entry there.
set(ZTK_DEBIAN_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
file(STRINGS ${ZTK_DEBIAN_CHANGELOG} ztk_changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." ztk_version_pattern "${PROJECT_VERSION}")
if(NOT ztk_changelog_top MATCHES "^zandreltetherkit \\(${ztk_version_pattern}\\) ")
  message(FATAL_ERROR "${ZTK_DEBIAN_CHANGELOG}: its latest entry is not of version ${PROJECT_VERSION}")
endif()
set(ztk_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc)
# Both files are the same on every architecture (the changelog compressed without name or
# time), as a Multi-Arch: same package needs.
function(ztk_install_package_doc package component)
  install(FILES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian/copyright DESTINATION ${ztk_doc}/${package}
    COMPONENT ${component})
  ztk_install_gzipped(${ZTK_DEBIAN_CHANGELOG} ${ztk_doc}/${package}/changelog.gz ${component})
endfunction()
ztk_install_package_doc(${ZTK_RUNTIME_PACKAGE} Runtime)
ztk_install_package_doc(${ZTK_DEVELOPMENT_PACKAGE} Development)
# The host without a window, a whole project to copy or build as it is, where Debian keeps a
# package's examples.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/HeadlessHost DESTINATION ${ztk_doc}/${ZTK_DEVELOPMENT_PACKAGE}/examples
  COMPONENT Development)
if(ZTK_BUILD_SANDBOX)
  ztk_install_gzipped(${CMAKE_SOURCE_DIR}/tools/Sandbox/ztk-sandbox.1 ${CMAKE_INSTALL_MANDIR}/man1/ztk-sandbox.1.gz
    Sandbox)
  ztk_install_package_doc(${ZTK_SANDBOX_PACKAGE} Sandbox)
endif()

# A build with the test key set or the test application token (the default) talks only to a
# test back-end: its packages say so in their version and description, so that one is never
# taken for a release.
set(ZTK_PACKAGE_VERSION ${PROJECT_VERSION})
set(ztk_test_keys_line "")
if(ZTK_CRYPTO_TEST_KEYSET OR ZTK_DEFAULT_APP_TOKEN STREQUAL "")
  string(APPEND ZTK_PACKAGE_VERSION "+testkeys")
  set(ztk_test_keys_line "\n\nBuilt with the test keys and application token: not for release.")
endif()

# Debian packages: `cpack -G DEB` in the build tree. Their dependencies on libraries are
# computed from the binaries (dpkg-shlibdeps).
set(ZTK_PACKAGE_CONTACT "ZandrelTetherKit maintainers <maintainers@tetherkit.invalid>" CACHE STRING
  "Maintainer of the Debian packages")
set(CPACK_PACKAGE_NAME zandreltetherkit)
set(CPACK_PACKAGE_VENDOR "Zandrel")
set(CPACK_PACKAGE_CONTACT "${ZTK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${ZTK_PACKAGE_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
if(ZTK_BUILD_SANDBOX)
  list(APPEND CPACK_COMPONENTS_ALL Sandbox)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Each package's description: its own synopsis line, then what the SDK is and what the package
# holds.
set(ztk_about "ZandrelTetherKit is a client SDK that a host application embeds so that
its user can link accounts at video streaming services, browse and search
their content through the maker's back-end, and answer the legal consents
the back-end asks for.")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "client SDK for linking video streaming accounts - library
${ztk_about}

This package holds the shared library with its resources, the module it
loads into WebKitGTK's web processes, and its user-agent program.${ztk_test_keys_line}")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "client SDK for linking video streaming accounts - development files
${ztk_about}

This package holds what a host is built with: the headers (C++20), the
CMake package and the pkg-config file, and an example host without a
window. The sandbox back-end to run a host against is in ztk-sandbox.${ztk_test_keys_line}")
set(CPACK_COMPONENT_SANDBOX_DESCRIPTION "client SDK for linking video streaming accounts - sandbox back-end
${ztk_about}

This package holds ztk-sandbox, the SDK's back-end on the developer's
machine: both back-end APIs, the streaming services' sign-in site and the
legal-document site, from test fixtures, on 127.0.0.1 only, for running a
host in development or a test against it.${ztk_test_keys_line}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ZTK_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The runtime package's shlibs file names the shared library for the packages built against
# it. It is written here, not by CPack: CPack would list every shared object of the package,
# the web-process extension among them, a module without a SONAME (nothing links it) that it
# then warns about. A host built against this version runs with every later one of the same
# SONAME, so its dependency is on the oldest version with the ABI the library keeps: raise
# ZTK_SHLIBS_MINIMUM_VERSION to the new version when a version adds to the ABI.
set(ZTK_SHLIBS_MINIMUM_VERSION 1.0.0)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian-runtime/shlibs CONTENT
  "libZandrelTetherKit ${ZTK_SOVERSION} ${ZTK_RUNTIME_PACKAGE} (>= ${ZTK_SHLIBS_MINIMUM_VERSION})\n")
# The dynamic loader's cache is brought up to date by dpkg's ldconfig trigger, once for all
# the packages of one dpkg run. CPack always adds a postinst and a postrm that call ldconfig
# for a library in /usr/lib; those are taken out of the package once it is made
# (DebianPackages.cmake): a postrm would also keep a removed package's state in dpkg ("rc")
# until it is purged.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/debian-runtime/triggers CONTENT "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-runtime/shlibs
  ${CMAKE_BINARY_DIR}/debian-runtime/triggers)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageFolders.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianPackages.cmake)
# One copy of the runtime package for each architecture can be installed at once: all of its
# files but the docs are in the multiarch <libdir>. CPack has no field for it; the package is
# given it where its maintainer scripts are taken out.
set(CPACK_ZTK_RUNTIME_MULTI_ARCH same)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${ZTK_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${ZTK_RUNTIME_PACKAGE} (= ${ZTK_PACKAGE_VERSION}), nlohmann-json3-dev (>= 3.11)")
if(ZTK_BUILD_SANDBOX)
  # A host developer runs a host against the sandbox of the same version; a host built on a
  # machine without it (a build server) does without.
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_RECOMMENDS "${ZTK_SANDBOX_PACKAGE} (= ${ZTK_PACKAGE_VERSION})")
  set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME ${ZTK_SANDBOX_PACKAGE})
  set(CPACK_DEBIAN_SANDBOX_PACKAGE_SECTION devel)
  # The sandbox's libraries are computed from the program (it holds the SDK's code itself,
  # not a link to the runtime package); it makes its test CA with the `openssl` command.
  set(CPACK_DEBIAN_SANDBOX_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_SANDBOX_PACKAGE_DEPENDS openssl)
  # The development package held the sandbox program before it had a package of its own, in
  # this version too: the sandbox package takes its files over from such a one. No Breaks:
  # the development package of this version, which holds none of them, recommends it.
  set(CPACK_DEBIAN_SANDBOX_PACKAGE_REPLACES "${ZTK_DEVELOPMENT_PACKAGE} (<= ${ZTK_PACKAGE_VERSION})")
endif()
include(CPack)
