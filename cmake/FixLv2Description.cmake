# Rewrites the LV2 description files that JUCE's helper generates into
# BUNDLE_DIR, so that the bundle declares the MIDI plug-in class and passes
# lv2_validate. Runs after every link of the LV2 wrapper, on the files the
# helper has just written. Every statement it rewrites or drops must be there
# as JUCE 7.0.5 writes it: a missing one (another JUCE, or files rewritten
# already) fails the build rather than leave a description half fixed.
#   cmake -DBUNDLE_DIR=<bundle> -DPLUGIN_URI=<the plug-in's URI> -P FixLv2Description.cmake

foreach(variable BUNDLE_DIR PLUGIN_URI)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

function(kadro_read file out)
    set(path "${BUNDLE_DIR}/${file}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Missing generated LV2 file: ${path}")
    endif()
    file(READ "${path}" text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(kadro_expect_found file position what)
    if(position EQUAL -1)
        message(FATAL_ERROR "${BUNDLE_DIR}/${file} does not hold ${what}; "
            "JUCE's LV2 description changed: see cmake/FixLv2Description.cmake")
    endif()
endfunction()

# kadro_rewrite(<file> <from> <to> [<from> <to>...]): replaces each text with
# its replacement; each must be found. The texts are read one argument at a
# time (ARGV<n>): as a list they would be cut apart at their semicolons.
function(kadro_rewrite file)
    kadro_read(${file} text)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 1 ${last} 2)
        math(EXPR j "${i} + 1")
        set(from "${ARGV${i}}")
        set(to "${ARGV${j}}")
        string(FIND "${text}" "${from}" found)
        kadro_expect_found(${file} ${found} "the text \"${from}\"")
        string(REPLACE "${from}" "${to}" text "${text}")
    endforeach()
    file(WRITE "${BUNDLE_DIR}/${file}" "${text}")
endfunction()

set(nl "\n")

# The class: a MIDI plug-in (its generic superclass stays for older hosts).
# The single unnamed program is not worth a preset whose state key has no
# description, so the preset JUCE writes for it is dropped.
kadro_read(manifest.ttl manifest)
string(FIND "${manifest}" "<${PLUGIN_URI}:preset1>" presetStart)
kadro_expect_found(manifest.ttl ${presetStart} "the preset <${PLUGIN_URI}:preset1>")
string(SUBSTRING "${manifest}" 0 ${presetStart} manifest)
string(STRIP "${manifest}" manifest)
file(WRITE "${BUNDLE_DIR}/manifest.ttl" "${manifest}\n")

kadro_rewrite(manifest.ttl
    "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:MIDIPlugin ;")

# doap:maintainer and doap:release belong to a doap:Project; the empty
# homepage and mail IRIs would resolve to the description file itself.
kadro_rewrite(dsp.ttl
    "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:MIDIPlugin , doap:Project ;"
    "\t\tfoaf:homepage <> ;${nl}" ""
    "\t\tfoaf:mbox <> ;${nl}" "")

# Host parameters (lv2:Parameter) cannot carry port properties; their scale
# points still tell hosts the "Off"/"On" steps.
kadro_read(dsp.ttl dsp)
set(enumeration "\n\tlv2:portProperty lv2:enumeration[^;]*;")
string(REGEX MATCH "${enumeration}" found "${dsp}")
if(found STREQUAL "")
    kadro_expect_found(dsp.ttl -1 "an lv2:enumeration port property")
endif()
string(REGEX REPLACE "${enumeration}" "" dsp "${dsp}")
file(WRITE "${BUNDLE_DIR}/dsp.ttl" "${dsp}")

# noUserResize is a feature, not extension data; the options interface is
# extension data, not a feature.
kadro_rewrite(ui.ttl
    "\t\tui:noUserResize ,${nl}\t\tui:resize ;" "\t\tui:resize ;"
    "\t\topts:interface ,${nl}\t\topts:options ;" "\t\topts:options ;")
