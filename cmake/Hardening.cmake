# Every target of the project is built with the hardening Debian builds its packages with
# (dpkg-buildflags with DEB_BUILD_MAINT_OPTIONS=hardening=+all): the stack protector for
# functions with arrays or address-taken locals, stack-clash probes, control-flow protection
# on x86, format strings that cannot be attacker-chosen, the fortified libc functions, and a
# relocation table that is resolved at start and then made read-only (relro, bind now).
# Executables are position independent as GCC and clang build them on Debian by default. The
# project sets these itself, so that a build made as the README says, and the Debian packages
# made from it, are hardened whatever CFLAGS or LDFLAGS the caller's environment holds.
#
# A sanitizer build is never shipped and goes without them: the sanitizers' interceptors
# stand in for the fortified functions, and the build stays what the sanitizers expect.
if(ZTK_SANITIZE)
  return()
endif()
include(CheckCXXCompilerFlag)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "ZTK_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)

# _FORTIFY_SOURCE works only in optimised code, and without optimisation glibc warns of it
# (which stops a build whose warnings are errors, such as CI's -O0 package build). It is
# therefore defined for each language in the configurations whose flags optimise (their last
# -O is not -O0; none at all is -O0); where the caller's own flags define it, theirs stays.
set(ztk_configurations ${CMAKE_CONFIGURATION_TYPES})
if(NOT ztk_configurations)
  set(ztk_configurations ${CMAKE_BUILD_TYPE})
endif()
foreach(language C CXX)
  set(optimised "")
  foreach(configuration IN LISTS ztk_configurations)
    string(TOUPPER "${configuration}" upper)
    set(flags " ${CMAKE_${language}_FLAGS} ${CMAKE_${language}_FLAGS_${upper}}")
    string(REGEX MATCHALL " -O[^ ]*" levels "${flags}")
    list(POP_BACK levels level)
    if(level AND NOT level STREQUAL " -O0" AND NOT flags MATCHES "_FORTIFY_SOURCE")
      list(APPEND optimised ${configuration})
    endif()
  endforeach()
  if(optimised)
    list(JOIN optimised "," optimised)
    add_compile_definitions($<$<AND:$<COMPILE_LANGUAGE:${language}>,$<CONFIG:${optimised}>>:_FORTIFY_SOURCE=2>)
  endif()
endforeach()
unset(ztk_configurations)
