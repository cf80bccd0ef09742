# Where the REST layer talks to: the host names of the account and content back-ends, the
# two domain suffixes whose hosts receive the SDK's own headers and the user's tokens, the
# telemetry endpoint and the default application token. They are settings of the build,
# never source text. The defaults are the test hosts that the local back-end answers for,
# under the reserved ".test" domain, and the test application token under tests/keys.
set(ZTK_ACCOUNT_DOMAIN_SUFFIX ".accounts-ztk.test" CACHE STRING
  "Controlled domain suffix of the account back-end (a dot, then a registered domain)")
set(ZTK_CONTENT_DOMAIN_SUFFIX ".content-ztk.test" CACHE STRING
  "Controlled domain suffix of the content back-end (a dot, then a registered domain)")
set(ZTK_ACCOUNT_HOST "api.accounts-ztk.test" CACHE STRING
  "Host name of the account back-end; ends in ZTK_ACCOUNT_DOMAIN_SUFFIX")
set(ZTK_CONTENT_HOST "api.content-ztk.test" CACHE STRING
  "Host name of the content back-end; ends in ZTK_CONTENT_DOMAIN_SUFFIX")
set(ZTK_TELEMETRY_BASE_URL "https://telemetry.ztk.test" CACHE STRING
  "HTTPS base URL of the telemetry endpoint, without a trailing slash")
set(ZTK_DEFAULT_APP_TOKEN "" CACHE STRING
  "Default application token (64 letters and digits); empty: the test token of tests/keys")
mark_as_advanced(ZTK_DEFAULT_APP_TOKEN)

set(ztk_host_pattern "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
foreach(name ZTK_ACCOUNT_HOST ZTK_CONTENT_HOST)
  if(NOT ${name} MATCHES "${ztk_host_pattern}")
    message(FATAL_ERROR "${name} must be a lower-case DNS host name with at least two labels")
  endif()
endforeach()
foreach(kind ACCOUNT CONTENT)
  set(suffix "${ZTK_${kind}_DOMAIN_SUFFIX}")
  if(NOT suffix MATCHES "^\\." OR NOT suffix MATCHES "^\\.[a-z0-9-]+\\.[a-z0-9.-]+$")
    message(FATAL_ERROR "ZTK_${kind}_DOMAIN_SUFFIX must be a dot followed by a lower-case domain name")
  endif()
  string(LENGTH "${suffix}" suffix_length)
  string(LENGTH "${ZTK_${kind}_HOST}" host_length)
  math(EXPR tail_start "${host_length} - ${suffix_length}")
  set(tail "")
  if(tail_start GREATER 0)
    string(SUBSTRING "${ZTK_${kind}_HOST}" ${tail_start} -1 tail)
  endif()
  if(NOT tail STREQUAL suffix)
    message(FATAL_ERROR "ZTK_${kind}_HOST must end in ZTK_${kind}_DOMAIN_SUFFIX after at least one label")
  endif()
endforeach()
if(NOT ZTK_TELEMETRY_BASE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$"
   OR ZTK_TELEMETRY_BASE_URL MATCHES "/$")
  message(FATAL_ERROR "ZTK_TELEMETRY_BASE_URL must be an https URL without a trailing slash")
endif()

if(ZTK_DEFAULT_APP_TOKEN STREQUAL "")
  file(STRINGS ${CMAKE_SOURCE_DIR}/tests/keys/test-app-token.txt ztk_app_token LIMIT_COUNT 1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/keys/test-app-token.txt)
  message(STATUS "ZandrelTetherKit: TEST default application token from tests/keys (not for release)")
  set(ztk_build_test_app_token true)
else()
  set(ztk_app_token "${ZTK_DEFAULT_APP_TOKEN}")
  set(ztk_build_test_app_token false)
endif()
# The check names the setting, never its value.
if(NOT ztk_app_token MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "The default application token must be 64 letters and digits")
endif()
string(LENGTH "${ztk_app_token}" ztk_app_token_length)
if(NOT ztk_app_token_length EQUAL 64)
  message(FATAL_ERROR "The default application token must be 64 letters and digits")
endif()

set(ZTK_REST_APP_TOKEN "${ztk_app_token}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/RestBuildSettings.h.in
  ${ZTK_GENERATED_DIR}/Services/Rest/RestBuildSettings.h @ONLY)
unset(ZTK_REST_APP_TOKEN)
unset(ztk_app_token)

# Whether this build runs with test values, as a fact the code knows (it warns of them at
# configure()). The key set is the one Crypto.cmake has read, which the sorted inclusion of
# the areas' files puts before this one.
if(NOT DEFINED ZTK_CRYPTO_TEST_KEYSET OR NOT DEFINED ZTK_CRYPTO_KEYSET_NAME)
  message(FATAL_ERROR "Rest.cmake needs the key set that Crypto.cmake reads first")
endif()
if(ZTK_CRYPTO_TEST_KEYSET)
  set(ztk_build_test_key_set true)
else()
  set(ztk_build_test_key_set false)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildKeys.h.in ${ZTK_GENERATED_DIR}/Services/Rest/BuildKeys.h @ONLY)
unset(ztk_build_test_key_set)
unset(ztk_build_test_app_token)
