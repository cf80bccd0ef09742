# The real back ends (WebKitGTK, GTK 3) on a headless display: every test of this program
# runs under xvfb-run (one at a time, so that parallel runs do not race for a display
# number). Screenshots go to the build tree's screenshots/ folder. Under the leak checker the
# system libraries' own process-long allocations are suppressed (lsan.supp); the tests
# need no accessibility bus (NO_AT_BRIDGE).
find_program(ZTK_XVFB_RUN xvfb-run REQUIRED)
find_program(ZTK_FLOCK flock REQUIRED)
set_target_properties(${ZTK_TEST_TARGET} PROPERTIES CROSSCOMPILING_EMULATOR
  "env;NO_AT_BRIDGE=1;${ZTK_LSAN_OPTIONS};${ZTK_FLOCK};${CMAKE_BINARY_DIR}/xvfb-run.lock;${ZTK_XVFB_RUN};-a;-s;-screen 0 1024x768x24")
# The lock also holds within the build's tree (flock, for the discovery at build time); CTest
# knows of it as the resource "xvfb", so that a test waiting for the display does not hold
# one of CTest's parallel slots. Real web views are what a loaded machine slows down most: a
# test may take minutes there. One at a time, they are the longest chain of a run: with a
# high COST, CTest starts them first (until it has timings of its own), and the other tests
# fill the processors beside them instead of after them.
set(ZTK_TEST_PROPERTIES RESOURCE_LOCK xvfb TIMEOUT 300 COST 1000)
target_link_libraries(${ZTK_TEST_TARGET} PRIVATE PkgConfig::GTK3 PkgConfig::WEBKITGTK)
target_compile_definitions(${ZTK_TEST_TARGET} PRIVATE ZTK_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
