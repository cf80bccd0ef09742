# The folders an install makes on its way to what it installs are 0755 whatever the umask of
# the install, and a folder that is already there keeps its mode. CMake makes such a folder
# with CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS, which the umask masks (0750 under umask
# 027, 0700 under 077), and sets no mode on it afterwards: only the folders that
# install(DIRECTORY) names, and what it copies, get theirs. So two rules enclose all the others:
# - the first, before any other rule, notes what is there: the deepest folder that exists on
#   the way to the install's root ($DESTDIR and the prefix), the root itself when it exists,
#   and then every folder under the root, those beyond a link in it too;
# - the last goes through the files the install put under the root (its manifest) and gives
#   each folder on the way to them, below that deepest folder, that was not there 0755.
# Under a umask that masks no bit of 0755 (002, 022), every folder CMake makes is 0755 already,
# and neither rule does anything more than find that out. ztk_install_written (Install.cmake)
# makes the folders of the files it writes 0755 itself, under every umask.
# This file is included before any other install rule, so that its first rule comes first.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(ZTK_SH sh REQUIRED)
find_program(ZTK_FIND find REQUIRED)
set(ztk_folders_first_rule [==[
  set(ztk_folders_mend ON)
  execute_process(COMMAND "${ztk_folders_sh}" -c umask OUTPUT_VARIABLE ztk_umask RESULT_VARIABLE ztk_status
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(ztk_status EQUAL 0 AND ztk_umask MATCHES "([0-7])([0-7])([0-7])$")
    math(EXPR ztk_masked "(${CMAKE_MATCH_1} & 7) | (${CMAKE_MATCH_2} & 5) | (${CMAKE_MATCH_3} & 5)")
    if(ztk_masked EQUAL 0)
      set(ztk_folders_mend OFF)
    endif()
  endif()
  if(ztk_folders_mend)
    get_filename_component(ztk_folders_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    set(ztk_folders_top "${ztk_folders_root}")
    while(NOT IS_DIRECTORY "${ztk_folders_top}")
      get_filename_component(ztk_folders_top "${ztk_folders_top}" DIRECTORY)
    endwhile()
    # One folder a line, each between two line ends.
    set(ztk_folders_there "\n")
    if(ztk_folders_top STREQUAL ztk_folders_root)
      execute_process(COMMAND "${ztk_folders_find}" -L "${ztk_folders_root}" -type d -print OUTPUT_VARIABLE ztk_found
        RESULT_VARIABLE ztk_status ERROR_QUIET)
      # A folder it could not read, or a link that loops, may hide folders that are there: then
      # none is mended.
      if(NOT ztk_status EQUAL 0)
        set(ztk_folders_mend OFF)
      endif()
      string(APPEND ztk_folders_there "${ztk_found}")
    endif()
  endif()
]==])
install(CODE "set(ztk_folders_sh \"${ZTK_SH}\")\nset(ztk_folders_find \"${ZTK_FIND}\")\n${ztk_folders_first_rule}"
  ALL_COMPONENTS)

# The last rule, at the end of the top folder's CMakeLists.txt, after every other rule (those
# of the subfolders are where add_subdirectory() is, CMP0082).
function(ztk_install_folders_last_rule)
  install(CODE [==[
    if(ztk_folders_mend)
      set(ztk_folders_under "${ztk_folders_root}/")
      if(ztk_folders_root STREQUAL "/")
        set(ztk_folders_under "/")
      endif()
      # The folders seen, one a line, each between two line ends.
      set(ztk_folders_seen "\n")
      foreach(ztk_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        get_filename_component(ztk_folder "$ENV{DESTDIR}${ztk_file}" ABSOLUTE)
        get_filename_component(ztk_folder "${ztk_folder}" DIRECTORY)
        string(FIND "${ztk_folders_seen}" "\n${ztk_folder}\n" ztk_at)
        if(NOT ztk_at EQUAL -1)
          continue()
        endif()
        string(FIND "${ztk_folder}/" "${ztk_folders_under}" ztk_at)
        if(NOT ztk_at EQUAL 0)
          continue()
        endif()
        # The folders from below the deepest one that was there down to this file's.
        set(ztk_way "")
        while(NOT ztk_folder STREQUAL ztk_folders_top)
          if(ztk_folder STREQUAL "/" OR ztk_folder STREQUAL "")
            set(ztk_way "")
            break()
          endif()
          list(PREPEND ztk_way "${ztk_folder}")
          get_filename_component(ztk_folder "${ztk_folder}" DIRECTORY)
        endwhile()
        foreach(ztk_folder IN LISTS ztk_way)
          if(NOT IS_DIRECTORY "${ztk_folder}")
            break()
          endif()
          string(FIND "${ztk_folders_seen}" "\n${ztk_folder}\n" ztk_at)
          if(ztk_at EQUAL -1)
            string(APPEND ztk_folders_seen "${ztk_folder}\n")
            string(FIND "${ztk_folders_there}" "\n${ztk_folder}\n" ztk_at)
            if(ztk_at EQUAL -1)
              file(CHMOD "${ztk_folder}" PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
            endif()
          endif()
        endforeach()
      endforeach()
    endif()
  ]==] ALL_COMPONENTS)
endfunction()
cmake_language(DEFER CALL ztk_install_folders_last_rule)
