# The Secret Service back end of the keychain runs against a private session bus and a
# throw-away gnome-keyring; its tests skip themselves in the ordinary runs above. The
# remembered-fields tests, which start processes of this program many times over, have a
# session of their own, so that the two halves run side by side (under the sanitizers each
# takes a minute or more).
set(ZTK_SECRET_SERVICE_SESSIONS
    "Store.SecretServiceInPrivateSession" "*SecretService*:-SecretServiceRememberedFieldsTest.*"
    "Store.SecretServiceRememberedFieldsInPrivateSession" "SecretServiceRememberedFieldsTest.*")
while(ZTK_SECRET_SERVICE_SESSIONS)
  list(POP_FRONT ZTK_SECRET_SERVICE_SESSIONS name filter)
  add_test(NAME ${name}
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/private-secret-service.sh $<TARGET_FILE:${ZTK_TEST_TARGET}>
                   --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 180 LABELS Store SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
    # Among the longest tests of a run: started early, so that neither ends the run alone.
    COST 100
    # Under the leak checker, full stacks let the suppression find libsecret's own allocations.
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-libsecret.supp;ASAN_OPTIONS=fast_unwind_on_malloc=0")
endwhile()
# The Secret Service tests store items as they were kept before, with libsecret directly.
target_link_libraries(${ZTK_TEST_TARGET} PRIVATE PkgConfig::LIBSECRET)
