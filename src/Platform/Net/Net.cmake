# The URL session runs on libcurl (one multi handle on one worker thread).
target_link_libraries(ZandrelTetherKit PRIVATE CURL::libcurl)

# Cookies for public suffixes are refused by the Public Suffix List that libpsl carries.
pkg_check_modules(LIBPSL REQUIRED IMPORTED_TARGET libpsl)
target_link_libraries(ZandrelTetherKit PRIVATE PkgConfig::LIBPSL)
