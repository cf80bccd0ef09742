# Each ctest run has the tests' folders to itself, so that runs made at the same time in one
# build neither share the tests' state nor the list of the user's folders that the fixture
# ztk_user_folders compares before and after them (one run's list, made after another run's
# test wrote into the user's folders, would hide that write):
# - as ctest starts, it reads TestRun.cmake (registered by cmake/TestRuns/, the build's last
#   folder, so that every test is known by then), which names the run's folder
#   test-runs/<start time>-<ctest's process id>/ in ZTK_TEST_RUN, in ctest's own environment,
#   and points the folders of the tests given to ztk_isolate_tests there;
# - the test programs run through test-folders.sh (ZTK_TEST_PROGRAM_LAUNCHER), which takes
#   their folders from ZTK_TEST_RUN;
# - Package.UserFoldersBefore makes the folder, lists the user's folders in it and removes
#   the folders of the runs whose ctest has ended, and Package.UserFoldersAfter compares
#   (tests/consumer/user-folders.sh). A run's folder stays after its end: ctest may start the
#   fixture's last test while a test whose name another test shares still runs.
# Where ctest reads no TestRun.cmake (a build listing a program's tests, ctest started in a
# subfolder of the build), the folders are test-home/'s.
set(ZTK_TEST_RUNS ${CMAKE_BINARY_DIR}/test-runs)
set(ZTK_TEST_PROGRAM_LAUNCHER sh ${CMAKE_SOURCE_DIR}/tests/consumer/test-folders.sh ${ZTK_TEST_HOME})
