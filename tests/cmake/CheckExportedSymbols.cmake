cmake_minimum_required(VERSION 3.22)

# The plug-in binary offers the process that loads it exactly its two LV2
# entry points, and leaves no name of its own for another library of that
# process to fill in: it defines no other dynamic symbol, and it has no weak
# reference besides those of the C and C++ runtimes (names that begin with
# an underscore, not C++ ones: the product's own code names nothing that
# way). A weak reference is bound to whichever library of the process
# defines the name, so a hook of that kind is anybody's to take.
#
#   cmake -DNM=... -DBINARY=... -P CheckExportedSymbols.cmake

execute_process(COMMAND "${NM}" -D -P "${BINARY}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm could not read ${BINARY} (exit ${result}):\n${errors}")
endif()

set(defined "")
set(weak_references "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) ([A-Za-z])")
        set(type "${CMAKE_MATCH_2}")
        string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_1}")
        if(type STREQUAL "w" OR type STREQUAL "v")
            if(NOT name MATCHES "^_" OR name MATCHES "^_Z")
                list(APPEND weak_references "${name}")
            endif()
        elseif(NOT type STREQUAL "U")
            list(APPEND defined "${name}")
        endif()
    endif()
endforeach()

list(SORT defined)
set(failed FALSE)
if(NOT defined STREQUAL "lv2_descriptor;lv2ui_descriptor")
    list(JOIN defined "\n  " shown)
    message(SEND_ERROR "${BINARY} should define only lv2_descriptor and lv2ui_descriptor; it defines:\n  ${shown}")
    set(failed TRUE)
endif()
if(weak_references)
    list(JOIN weak_references "\n  " shown)
    message(SEND_ERROR "${BINARY} leaves weak references for the process to fill in:\n  ${shown}")
    set(failed TRUE)
endif()
if(failed)
    message(FATAL_ERROR "the plug-in binary's dynamic symbols are not its two entry points alone")
endif()
