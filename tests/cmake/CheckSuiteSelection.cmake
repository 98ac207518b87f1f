cmake_minimum_required(VERSION 3.22)

# Checks that a suite binary of a sanitizer stage holds every test the full
# unit test binary runs under the same filter: each such test is defined in
# one of the binary's files.
#
#   cmake -DTESTS=<kadro_tests> -DFILTER=<gtest filter> -DSOURCES=<file listing the binary's test files>
#         -DCOMPILE_DIR=<folder the tests were compiled in> -DLISTING=<json file to write> -P CheckSuiteSelection.cmake

file(READ "${SOURCES}" held)
set(held_files "")
foreach(file IN LISTS held)
    file(REAL_PATH "${file}" real)
    list(APPEND held_files "${real}")
endforeach()

file(REMOVE "${LISTING}")
execute_process(COMMAND "${TESTS}" --gtest_list_tests "--gtest_filter=${FILTER}" "--gtest_output=json:${LISTING}"
    OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${LISTING}")
    message(FATAL_ERROR "listing the tests failed (exit ${result}): ${errors}")
endif()
file(READ "${LISTING}" listing)

set(count 0)
set(missing "")
string(JSON suites LENGTH "${listing}" testsuites)
if(suites GREATER 0)
    math(EXPR last_suite "${suites} - 1")
    foreach(s RANGE ${last_suite})
        string(JSON tests LENGTH "${listing}" testsuites ${s} testsuite)
        if(tests EQUAL 0)
            continue()
        endif()
        math(EXPR last_test "${tests} - 1")
        foreach(t RANGE ${last_test})
            string(JSON suite GET "${listing}" testsuites ${s} name)
            string(JSON name GET "${listing}" testsuites ${s} testsuite ${t} name)
            string(JSON file GET "${listing}" testsuites ${s} testsuite ${t} file)
            # The file name is as the compiler was given it, maybe relative
            # to the folder it ran in.
            file(REAL_PATH "${file}" real BASE_DIRECTORY "${COMPILE_DIR}")
            math(EXPR count "${count} + 1")
            if(NOT real IN_LIST held_files)
                list(APPEND missing "${suite}.${name} (${real})")
            endif()
        endforeach()
    endforeach()
endif()

if(count EQUAL 0)
    message(FATAL_ERROR "the filter ${FILTER} picks no test")
endif()
if(missing)
    list(JOIN missing "\n  " missing)
    message(FATAL_ERROR "tests the filter picks that the suite binary does not hold:\n  ${missing}")
endif()
message(STATUS "${count} tests, all in the suite binary's files")
