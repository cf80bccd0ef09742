# Every third-party library the SDK links comes from a Debian package listed in
# scripts/debian-packages.txt. They are found here, once, and gathered in interface targets.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Protobuf REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# The date library is header-only for what the SDK uses (no time-zone database).
find_path(DATE_INCLUDE_DIR date/date.h REQUIRED)

# ANTLR 4: the generator jar (run with java) and the C++ runtime.
find_file(ANTLR4_JAR NAMES antlr4.jar PATHS /usr/share/java REQUIRED)
find_program(JAVA_EXECUTABLE java REQUIRED)
find_path(ANTLR4_INCLUDE_DIR antlr4-runtime.h PATH_SUFFIXES antlr4-runtime REQUIRED)
find_library(ANTLR4_RUNTIME_LIB antlr4-runtime REQUIRED)

# What the SDK's own code and its internal headers build on. The public headers need only
# nlohmann-json, so the shipped library passes nothing else on to its users.
add_library(ztk_deps INTERFACE)
target_include_directories(ztk_deps SYSTEM INTERFACE ${DATE_INCLUDE_DIR})
target_link_libraries(ztk_deps INTERFACE Threads::Threads nlohmann_json::nlohmann_json fmt::fmt)
