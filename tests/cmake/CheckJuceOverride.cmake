cmake_minimum_required(VERSION 3.22)

# The plug-in's copy of a JUCE file is JUCE's own file (its CRLF line ends
# made LF) with the diff kept beside the copy applied, so the copy, the diff
# and the JUCE it was made from cannot drift apart unseen.
#
#   cmake -DJUCE_FILE=... -DOVERRIDE=... -DDIFF=... -DWORK_DIR=... -P CheckJuceOverride.cmake

find_program(PATCH patch REQUIRED)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
get_filename_component(name "${OVERRIDE}" NAME)

file(READ "${JUCE_FILE}" original)
string(REPLACE "\r" "" original "${original}")
file(WRITE "${WORK_DIR}/juce-${name}" "${original}")

execute_process(
    COMMAND "${PATCH}" --batch --silent -o "${WORK_DIR}/patched-${name}" "${WORK_DIR}/juce-${name}" "${DIFF}"
    RESULT_VARIABLE applied
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT applied EQUAL 0)
    message(FATAL_ERROR "${DIFF} no longer applies to ${JUCE_FILE}:\n${output}")
endif()

execute_process(
    COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/patched-${name}" "${OVERRIDE}"
    RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${OVERRIDE} is not JUCE's file with ${DIFF} applied: "
        "write the diff again (see the comment at the top of ${name})")
endif()

message(STATUS "${name} is JUCE's file with the kept diff applied")
