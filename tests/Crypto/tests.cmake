# The unit tests build records and spoiled inputs with Crypto++ directly.
target_link_libraries(${ZTK_TEST_TARGET} PRIVATE PkgConfig::CRYPTOPP)

# The interoperability test hands our outputs to an independent implementation (Python's
# cryptography package) and decrypts what it made. It needs the test key set, whose private
# half it reads.
add_executable(ztk_crypto_peer ${CMAKE_CURRENT_LIST_DIR}/peer/CryptoPeer.cc)
target_link_libraries(ztk_crypto_peer PRIVATE ztk_internal ztk_warnings)
if(ZTK_CRYPTO_TEST_KEYSET)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME crypto_interop
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/interop.py
      --peer $<TARGET_FILE:ztk_crypto_peer> --keys ${CMAKE_SOURCE_DIR}/tests/keys)
  set_tests_properties(crypto_interop PROPERTIES TIMEOUT 120 LABELS Crypto)
else()
  message(STATUS "ZandrelTetherKit: crypto_interop needs the test key set and is not added")
endif()
if(ZTK_CRYPTO_TEST_KEYSET)
  target_compile_definitions(${ZTK_TEST_TARGET} PRIVATE ZTK_TEST_KEYS_DIR="${CMAKE_SOURCE_DIR}/tests/keys")
endif()
