# The sandbox's core (tools/Sandbox) beside the local back-end.
target_link_libraries(${ZTK_TEST_TARGET} PRIVATE ztk_sandbox)
