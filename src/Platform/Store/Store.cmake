# The keychain's Secret Service back end talks to the session's Secret Service through libsecret.
target_link_libraries(ZandrelTetherKit PRIVATE PkgConfig::LIBSECRET)
