# Run by CPack once it has made the Debian packages (CPACK_POST_BUILD_SCRIPTS): the runtime
# package is made again without the postinst and postrm that CPack always writes for a
# library in /usr/lib, which only call ldconfig. The package's ldconfig trigger does that
# instead, and without a postrm a removed package leaves nothing behind in dpkg's state. Its
# control file gets the Multi-Arch field (CPACK_ZTK_RUNTIME_MULTI_ARCH), which CPack does not
# write. Nothing else changes: the package is unpacked and built again by dpkg-deb itself, its
# files owned by root as CPack wrote them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb --field ${package} Package OUTPUT_VARIABLE name
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT name STREQUAL CPACK_DEBIAN_RUNTIME_PACKAGE_NAME)
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/without-ldconfig-scripts)
  file(REMOVE_RECURSE ${tree})
  # The files keep the modes the package gives them, whatever the caller's umask.
  execute_process(COMMAND sh -c "umask 022 && exec dpkg-deb --raw-extract \"$0\" \"$1\"" ${package} ${tree}
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  file(READ ${tree}/DEBIAN/control control)
  if(CPACK_ZTK_RUNTIME_MULTI_ARCH AND NOT control MATCHES "(^|\n)Multi-Arch:")
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: ${CPACK_ZTK_RUNTIME_MULTI_ARCH}\n"
      control "${control}")
    if(NOT control MATCHES "(^|\n)Multi-Arch: ")
      message(FATAL_ERROR "${package}: no Architecture field to put Multi-Arch after")
    endif()
    file(WRITE ${tree}/DEBIAN/control "${control}")
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${package}: ${output}")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
