cmake_minimum_required(VERSION 3.22)

# cmake/FixLv2Description.cmake on a small bundle written the way JUCE 7.0.5
# writes its description: with every statement it rewrites in place, it
# rewrites them all; with any one of them missing, it fails (the build then
# fails) and names the file.
#
#   cmake -DFIX_SCRIPT=... -DWORK_DIR=... -P CheckLv2DescriptionFix.cmake

set(uri "urn:example:fixed-plugin")
set(cases complete preset manifest-class dsp-class homepage mbox enumeration no-user-resize options-interface)
set(failed FALSE)

# statement(<variable> <case> <name> <text>): appends the text, the statement
# called name, to the variable, unless the case leaves that statement out.
function(statement variable case name text)
    if(NOT case STREQUAL name)
        set(${variable} "${${variable}}${text}" PARENT_SCOPE)
    endif()
endfunction()

# Writes the bundle without the statement the case names.
function(write_bundle dir case)
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}")

    set(manifest "<${uri}>\n")
    statement(manifest ${case} manifest-class "\ta lv2:Plugin ;\n")
    string(APPEND manifest "\tlv2:binary <plugin.so> .\n\n")
    statement(manifest ${case} preset "<${uri}:preset1>\n\ta pset:Preset .\n")
    file(WRITE "${dir}/manifest.ttl" "${manifest}")

    set(dsp "<${uri}>\n")
    statement(dsp ${case} dsp-class "\ta lv2:Plugin ;\n")
    string(APPEND dsp "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"Maker\" ;\n")
    statement(dsp ${case} homepage "\t\tfoaf:homepage <> ;\n")
    statement(dsp ${case} mbox "\t\tfoaf:mbox <> ;\n")
    string(APPEND dsp "\t] ;\n\tlv2:parameter [\n\t\tlv2:scalePoint [ rdfs:label \"On\" ] ;")
    statement(dsp ${case} enumeration "\n\tlv2:portProperty lv2:enumeration , lv2:toggled ;")
    string(APPEND dsp "\n\t] .\n")
    file(WRITE "${dir}/dsp.ttl" "${dsp}")

    set(ui "<${uri}:UI>\n\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n")
    statement(ui ${case} no-user-resize "\t\tui:noUserResize ,\n")
    string(APPEND ui "\t\tui:resize ;\n\n\tlv2:optionalFeature\n\t\tui:resize ,\n")
    statement(ui ${case} options-interface "\t\topts:interface ,\n")
    string(APPEND ui "\t\topts:options ;\n")
    file(WRITE "${dir}/ui.ttl" "${ui}")
endfunction()

foreach(case IN LISTS cases)
    set(dir "${WORK_DIR}/${case}.lv2")
    write_bundle("${dir}" ${case})
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -DBUNDLE_DIR=${dir} -DPLUGIN_URI=${uri} -P "${FIX_SCRIPT}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    if(case STREQUAL "complete")
        file(READ "${dir}/manifest.ttl" manifest)
        file(READ "${dir}/dsp.ttl" dsp)
        file(READ "${dir}/ui.ttl" ui)
        set(all "${manifest}${dsp}${ui}")
        if(NOT result EQUAL 0)
            message(SEND_ERROR "the complete bundle was refused:\n${output}")
            set(failed TRUE)
        endif()
        foreach(kept
                "<${uri}>\n\ta lv2:Plugin , lv2:MIDIPlugin ;\n\tlv2:binary <plugin.so> .\n<${uri}>"
                "\ta lv2:Plugin , lv2:MIDIPlugin , doap:Project ;\n"
                "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"Maker\" ;\n\t] ;\n"
                "\t\tlv2:scalePoint [ rdfs:label \"On\" ] ;\n\t] .\n"
                "\t\topts:interface ,\n\t\tui:resize ;\n\n\tlv2:optionalFeature\n\t\tui:resize ,\n\t\topts:options ;\n")
            string(FIND "${all}" "${kept}" at)
            if(at EQUAL -1)
                message(SEND_ERROR "the rewritten bundle lacks \"${kept}\":\n${all}")
                set(failed TRUE)
            endif()
        endforeach()
        foreach(dropped "preset1" "foaf:homepage" "foaf:mbox" "lv2:enumeration" "noUserResize")
            string(FIND "${all}" "${dropped}" at)
            if(NOT at EQUAL -1)
                message(SEND_ERROR "the rewritten bundle still holds ${dropped}:\n${all}")
                set(failed TRUE)
            endif()
        endforeach()
    elseif(result EQUAL 0)
        message(SEND_ERROR "a bundle without its ${case} statement was taken")
        set(failed TRUE)
    else()
        # CMake wraps a long message at a fixed width between words, so where
        # its line breaks fall depends on the length of the bundle's path: any
        # run of spaces and line breaks stands for one space.
        string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
        if(NOT flat MATCHES "${case}\\.lv2/(manifest|dsp|ui)\\.ttl does not hold")
            message(SEND_ERROR "the refusal of a bundle without its ${case} statement names no file:\n${output}")
            set(failed TRUE)
        endif()
    endif()
endforeach()

if(failed)
    message(FATAL_ERROR "FixLv2Description.cmake does not rewrite as it should")
endif()
