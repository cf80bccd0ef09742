target_link_libraries(${ZTK_TEST_TARGET} PRIVATE PkgConfig::GLIB)
