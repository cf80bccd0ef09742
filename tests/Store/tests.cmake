# The Secret Service back end of the keychain runs against a private session bus and a
# throw-away gnome-keyring; its tests skip themselves in the ordinary runs above.
add_test(NAME Store.SecretServiceInPrivateSession
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/private-secret-service.sh $<TARGET_FILE:${ZTK_TEST_TARGET}>
                 --gtest_filter=*SecretService*)
set_tests_properties(Store.SecretServiceInPrivateSession PROPERTIES
  TIMEOUT 120 LABELS Store SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
  # One of the longest tests of a run: started early, so that it does not end the run alone.
  COST 100
  # Under the leak checker, full stacks let the suppression find libsecret's own allocations.
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-libsecret.supp;ASAN_OPTIONS=fast_unwind_on_malloc=0")
# The Secret Service tests store items as they were kept before, with libsecret directly.
target_link_libraries(${ZTK_TEST_TARGET} PRIVATE PkgConfig::LIBSECRET)
