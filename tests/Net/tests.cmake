# The exit test's peer speaks TLS itself.
target_link_libraries(${ZTK_TEST_TARGET} PRIVATE OpenSSL::SSL)
