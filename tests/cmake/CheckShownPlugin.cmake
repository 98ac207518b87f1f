cmake_minimum_required(VERSION 3.22)

# The plug-in as lilv shows it to hosts (lv2info): found by its URI with its
# name, and of the class lv2:MIDIPlugin, checked by the class's URI. The
# class's label is not checked: any installed bundle may give the class
# another label (some label it "MIDI" in their manifests), and lilv then
# prints that one. The check runs on the given LV2 path and again with a
# bundle of our own in front that relabels the class as such bundles do.
#
#   cmake -DLV2INFO=... -DSORDI=... -DLV2_PATH=... -DWORK_DIR=... -P CheckShownPlugin.cmake

set(plugin "urn:mirale:kadro")
set(class_statement
    "<${plugin}> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#MIDIPlugin> .")

file(REMOVE_RECURSE "${WORK_DIR}")
set(relabelling "${WORK_DIR}/other-bundles/relabel-midi-class.lv2")
file(MAKE_DIRECTORY "${relabelling}")
file(WRITE "${relabelling}/manifest.ttl"
    "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
    "lv2:MIDIPlugin\n"
    "\ta rdfs:Class ;\n"
    "\trdfs:label \"MIDI\" ;\n"
    "\trdfs:subClassOf lv2:Plugin .\n")

set(failed FALSE)

foreach(case IN ITEMS as-given relabelled)
    if(case STREQUAL "relabelled")
        set(ENV{LV2_PATH} "${WORK_DIR}/other-bundles:${LV2_PATH}")
    else()
        set(ENV{LV2_PATH} "${LV2_PATH}")
    endif()

    execute_process(COMMAND "${LV2INFO}" "${plugin}"
        OUTPUT_VARIABLE info ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT info MATCHES "\n[ \t]*Name:[ \t]+Kadro\n")
        message(SEND_ERROR "${case}: lv2info does not show the plug-in with its name (exit ${result}):\n${info}${errors}")
        set(failed TRUE)
        continue()
    endif()

    # The relabelling bundle must take effect, or this case shows nothing.
    if(case STREQUAL "relabelled" AND NOT info MATCHES "\n[ \t]*Class:[ \t]+MIDI\n")
        message(SEND_ERROR "${case}: the relabelling bundle did not change the class label:\n${info}")
        set(failed TRUE)
    endif()

    set(description "${WORK_DIR}/${case}.ttl")
    execute_process(COMMAND "${LV2INFO}" -p "${description}" "${plugin}"
        OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE result)
    execute_process(COMMAND "${SORDI}" "${description}"
        OUTPUT_VARIABLE triples ERROR_VARIABLE sordi_errors RESULT_VARIABLE sordi_result)
    string(FIND "${triples}" "${class_statement}" found)
    if(NOT result EQUAL 0 OR NOT sordi_result EQUAL 0 OR found EQUAL -1)
        message(SEND_ERROR "${case}: lilv does not describe the plug-in as an lv2:MIDIPlugin "
            "(lv2info exit ${result}, sordi exit ${sordi_result}):\n${errors}${sordi_errors}${triples}")
        set(failed TRUE)
    endif()
endforeach()

if(failed)
    message(FATAL_ERROR "lv2info check failed")
endif()
message(STATUS "lv2info shows ${plugin} as Kadro of the class lv2:MIDIPlugin, whatever its label")
