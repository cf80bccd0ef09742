# The telemetry endpoint's base URL, a setting of the build. The REST settings define the
# same cache variable with the same default; whichever is read first sets it.
if(NOT DEFINED ZTK_TELEMETRY_BASE_URL)
  set(ZTK_TELEMETRY_BASE_URL "https://telemetry.ztk.test" CACHE STRING
    "HTTPS base URL of the telemetry endpoint, without a trailing slash")
endif()
if(NOT ZTK_TELEMETRY_BASE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$"
   OR ZTK_TELEMETRY_BASE_URL MATCHES "/$")
  message(FATAL_ERROR "ZTK_TELEMETRY_BASE_URL must be an https URL without a trailing slash")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/TelemetryBuildSettings.h.in
  ${ZTK_GENERATED_DIR}/Services/Telemetry/TelemetryBuildSettings.h @ONLY)
