# Rewrites the LV2 description files that JUCE's helper generates into
# BUNDLE_DIR, so that the bundle declares the MIDI plug-in class and passes
# lv2_validate. Runs after every link of the LV2 wrapper (the helper rewrites
# the files each time), and is safe to run twice.

if(NOT DEFINED BUNDLE_DIR)
    message(FATAL_ERROR "BUNDLE_DIR is not set")
endif()

function(kadro_rewrite file)
    set(path "${BUNDLE_DIR}/${file}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Missing generated LV2 file: ${path}")
    endif()
    file(READ "${path}" text)
    set(pairs ${ARGN})
    list(LENGTH pairs count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET pairs ${i} from)
        list(GET pairs ${j} to)
        string(REPLACE "${from}" "${to}" text "${text}")
    endforeach()
    file(WRITE "${path}" "${text}")
endfunction()

set(nl "\n")

# The class: a MIDI plug-in (its generic superclass stays for older hosts).
# The single unnamed program is not worth a preset whose state key has no
# description, so the preset JUCE writes for it is dropped.
file(READ "${BUNDLE_DIR}/manifest.ttl" manifest)
string(FIND "${manifest}" "<urn:mirale:kadro:preset1>" presetStart)
if(presetStart GREATER -1)
    string(SUBSTRING "${manifest}" 0 ${presetStart} manifest)
    string(STRIP "${manifest}" manifest)
    file(WRITE "${BUNDLE_DIR}/manifest.ttl" "${manifest}\n")
endif()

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
file(READ "${BUNDLE_DIR}/dsp.ttl" dsp)
string(REGEX REPLACE "\n\tlv2:portProperty lv2:enumeration[^;]*;" "" dsp "${dsp}")
file(WRITE "${BUNDLE_DIR}/dsp.ttl" "${dsp}")

# noUserResize is a feature, not extension data; the options interface is
# extension data, not a feature.
kadro_rewrite(ui.ttl
    "\t\tui:noUserResize ,${nl}\t\tui:resize ;" "\t\tui:resize ;"
    "\t\topts:interface ,${nl}\t\topts:options ;" "\t\topts:options ;")
