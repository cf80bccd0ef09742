# Run by CPack once it has installed what the packages hold into its staging folder, before it
# makes them (CPACK_PRE_BUILD_SCRIPTS): every folder there is a folder of a package, and is
# 0755 in it whatever the umask CPack runs under. The install gives the folders it makes 0755
# (InstallFolders.cmake), but CPack makes the prefix's folder (usr/) of each package itself
# before installing into it, of the default folder mode less the umask. The files keep the
# modes the install gave them.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(CHMOD "${folder}" PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
