# Registers a GoogleTest program with CTest one test suite at a time: each
# suite (all cases of one fixture or one parameterised instantiation) runs as
# one CTest test, in a process of its own, with --gtest_filter=Suite.*.
#
# One process per suite rather than per case: starting a test program costs
# more than most of its cases (the dynamic loader, Qt's libraries, and under
# AddressSanitizer its shadow memory and the leak check at exit), and the
# suites of one program still run side by side. The cases of a suite share a
# process, so a case that leaves threads, clocks or handles behind shows up in
# the next case of its suite instead of being hidden by the process ending.
#
# The suites are listed when CTest runs (as gtest_discover_tests' PRE_TEST
# mode does), so building runs no test program. The list is made again when the
# program is newer than it. The settings the test programs would otherwise
# set themselves (tests/test_main.cpp) are given through the environment, so
# they need not start themselves a second time.

# The settings every test program runs with: given by CTest through the
# environment, and compiled into tests/test_main.cpp for a program run alone.
set(QEL_TEST_KEY_SETTING "QEL_ASSIST_KEY=qel0test1key2abc")
set(QEL_TEST_QPA_SETTING "QT_QPA_PLATFORM=offscreen")
set(QEL_TEST_ENVIRONMENT "${QEL_TEST_KEY_SETTING};${QEL_TEST_QPA_SETTING}")

function(qel_discover_test_suites target)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(QEL_SUITES_PROGRAM \"$<TARGET_FILE:${target}>\")
set(QEL_SUITES_LIST \"${list_file}\")
set(QEL_SUITES_ENV \"${QEL_TEST_ENVIRONMENT}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/QELListTestSuites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
