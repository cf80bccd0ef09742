# Cryptographic formats shared with the back-end: cached-state cryptor, request-body
# encryption, image identifier. They link Crypto++ and read their keys from a settings file
# of the build (never from source text); the default is the test key set under tests/keys.
target_link_libraries(ZandrelTetherKit PRIVATE PkgConfig::CRYPTOPP)
# The Crypto++ sources compile as one translation unit (the library's unity group "crypto"):
# they share Crypto++'s heavy headers. Names in their anonymous namespaces must therefore
# differ from file to file.
file(GLOB ztk_crypto_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
set_source_files_properties(${ztk_crypto_sources} PROPERTIES UNITY_GROUP crypto)

set(ZTK_CRYPTO_TEST_SETTINGS ${CMAKE_SOURCE_DIR}/tests/keys/crypto-settings.txt)
set(ZTK_CRYPTO_SETTINGS ${ZTK_CRYPTO_TEST_SETTINGS} CACHE FILEPATH
  "Settings file with the cryptographic keys and parameters shared with the back-end")
get_filename_component(ZTK_CRYPTO_SETTINGS_FILE ${ZTK_CRYPTO_SETTINGS} REALPATH)
get_filename_component(ztk_crypto_test_settings_real ${ZTK_CRYPTO_TEST_SETTINGS} REALPATH)
if(NOT EXISTS ${ZTK_CRYPTO_SETTINGS_FILE})
  message(FATAL_ERROR "ZTK_CRYPTO_SETTINGS: no file at ${ZTK_CRYPTO_SETTINGS}")
endif()
if(ZTK_CRYPTO_SETTINGS_FILE STREQUAL ztk_crypto_test_settings_real)
  set(ZTK_CRYPTO_TEST_KEYSET ON)
else()
  set(ZTK_CRYPTO_TEST_KEYSET OFF)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZTK_CRYPTO_SETTINGS_FILE})

# Reads NAME=value lines; '#' starts a comment line. Values are checked here so that a bad
# settings file stops the configuration with a message that names the entry, never its value.
file(STRINGS ${ZTK_CRYPTO_SETTINGS_FILE} ztk_crypto_lines)
foreach(line IN LISTS ztk_crypto_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Z_]+)[ \t]*=[ \t]*(.*)$")
    message(FATAL_ERROR "${ZTK_CRYPTO_SETTINGS_FILE}: a line is not of the form NAME=value")
  endif()
  set(ztk_crypto_value_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

if(NOT DEFINED ztk_crypto_value_KEYSET_NAME OR NOT ztk_crypto_value_KEYSET_NAME MATCHES "^[A-Za-z0-9._-]+$")
  message(FATAL_ERROR "${ZTK_CRYPTO_SETTINGS_FILE}: KEYSET_NAME must be a name of letters, digits, '.', '_' or '-'")
endif()

# Turns the hex entry NAME of BYTES bytes into a C initializer list in ZTK_CRYPTO_<NAME>.
function(ztk_crypto_bytes name bytes)
  set(hex "${ztk_crypto_value_${name}}")
  string(LENGTH "${hex}" digits)
  math(EXPR wanted "${bytes} * 2")
  if(NOT hex MATCHES "^[0-9A-Fa-f]+$" OR NOT digits EQUAL wanted)
    message(FATAL_ERROR "${ZTK_CRYPTO_SETTINGS_FILE}: ${name} must be ${wanted} hexadecimal digits (${bytes} bytes)")
  endif()
  string(REGEX MATCHALL "[0-9A-Fa-f][0-9A-Fa-f]" pairs "${hex}")
  list(TRANSFORM pairs PREPEND "0x")
  list(JOIN pairs ", " initializer)
  set(ZTK_CRYPTO_${name} "${initializer}" PARENT_SCOPE)
endfunction()

ztk_crypto_bytes(CACHED_STATE_KEY 32)
ztk_crypto_bytes(IMAGE_ID_KEY 32)
ztk_crypto_bytes(BACKEND_PUBLIC_KEY_X 48)
ztk_crypto_bytes(BACKEND_PUBLIC_KEY_Y 48)
ztk_crypto_bytes(KEY_DERIVATION_PARAMETERS 32)
ztk_crypto_bytes(ENCODING_PARAMETERS 32)
set(ZTK_CRYPTO_KEYSET_NAME ${ztk_crypto_value_KEYSET_NAME})

configure_file(${CMAKE_CURRENT_LIST_DIR}/CryptoSettings.h.in
  ${ZTK_GENERATED_DIR}/Services/Crypto/CryptoSettings.h @ONLY)
# The values live on only in the generated header.
foreach(name CACHED_STATE_KEY IMAGE_ID_KEY BACKEND_PUBLIC_KEY_X BACKEND_PUBLIC_KEY_Y
             KEY_DERIVATION_PARAMETERS ENCODING_PARAMETERS)
  unset(ztk_crypto_value_${name})
  unset(ZTK_CRYPTO_${name})
endforeach()
unset(ztk_crypto_lines)
unset(line)
if(ZTK_CRYPTO_TEST_KEYSET)
  message(STATUS "ZandrelTetherKit: cryptographic key set '${ZTK_CRYPTO_KEYSET_NAME}' (TEST keys from ${ZTK_CRYPTO_SETTINGS_FILE}; not for release)")
else()
  message(STATUS "ZandrelTetherKit: cryptographic key set '${ZTK_CRYPTO_KEYSET_NAME}' from ${ZTK_CRYPTO_SETTINGS_FILE}")
endif()
