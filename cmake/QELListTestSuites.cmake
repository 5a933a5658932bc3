# Run by CTest through a test program's include file (QELTestSuites.cmake):
# lists the program's test suites once per build of the program and adds one
# CTest test per suite.
if(NOT EXISTS "${QEL_SUITES_PROGRAM}")
  add_test("${QEL_SUITES_PROGRAM}_NOT_BUILT" "${QEL_SUITES_PROGRAM}")
  return()
endif()
if(NOT EXISTS "${QEL_SUITES_LIST}" OR "${QEL_SUITES_PROGRAM}" IS_NEWER_THAN "${QEL_SUITES_LIST}")
  execute_process(COMMAND "${QEL_SUITES_PROGRAM}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${QEL_SUITES_PROGRAM} failed (${result}):\n${listing}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    # A suite line: the name and a dot, perhaps a "# TypeParam = ..." comment.
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([==[${suite}]==] [==[${QEL_SUITES_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES ENVIRONMENT [==[${QEL_SUITES_ENV}]==]\n"
        "  SKIP_RETURN_CODE 77)\n")
    endif()
  endforeach()
  file(WRITE "${QEL_SUITES_LIST}" "${script}")
endif()
include("${QEL_SUITES_LIST}")
