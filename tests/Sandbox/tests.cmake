# The sandbox's core (tools/Sandbox) beside the local back-end; the program's own tests run
# the built ztk-sandbox.
target_link_libraries(${ZTK_TEST_TARGET} PRIVATE ztk_sandbox)
# The program's manual page, which lists what the sandbox holds.
target_compile_definitions(${ZTK_TEST_TARGET} PRIVATE
  ZTK_SANDBOX_MANUAL="${CMAKE_CURRENT_LIST_DIR}/../../tools/Sandbox/ztk-sandbox.1")
if(TARGET ztk-sandbox)
  add_dependencies(${ZTK_TEST_TARGET} ztk-sandbox)
  target_compile_definitions(${ZTK_TEST_TARGET} PRIVATE ZTK_SANDBOX_PROGRAM="$<TARGET_FILE:ztk-sandbox>")
endif()
