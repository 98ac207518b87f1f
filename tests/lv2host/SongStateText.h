#pragma once

// Songs for the tests that host the built plug-in: a project written as the
// project JSON the plug-in reads, wrapped into a plug-in state text (the
// "KadroState" XML chunk in JUCE's binary wrapping and base-64 text form) that
// the LV2 state interface restores. Built without JUCE.

#include "lv2host/HostTestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace KadroTest::Songs
{
struct Pattern
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> rows;          // row key ("BD" ...) and step string
    std::vector<std::pair<std::string, std::vector<int>>> chances;  // row key and its chances
    int repeatCount = 1;
};

struct Section
{
    std::string name;
    std::vector<Pattern> patterns;
    int repeatCount = 1;
};

inline std::string quoted (const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

inline std::string patternJson (const Pattern& p)
{
    std::string rows, chances;
    for (const auto& [key, steps] : p.rows)
        rows += (rows.empty() ? "" : ", ") + quoted (key) + ": " + quoted (steps);
    for (const auto& [key, values] : p.chances)
    {
        std::string list;
        for (const int v : values)
            list += (list.empty() ? "" : ", ") + std::to_string (v);
        chances += (chances.empty() ? "" : ", ") + quoted (key) + ": [" + list + "]";
    }

    std::string json = "{\"name\": " + quoted (p.name) + ", \"section\": \"Basic Patterns\", \"instruments\": {" + rows + "}";
    if (! chances.empty())
        json += ", \"probabilities\": {" + chances + "}";
    if (p.repeatCount != 1)
        json += ", \"repeatCount\": " + std::to_string (p.repeatCount);
    return json + "}";
}

// The project JSON; advance selects the "advanceSections" playback mode.
inline std::string projectJson (const std::vector<Section>& sections, int activeSection = 0, bool advance = false)
{
    std::string list;
    for (const auto& section : sections)
    {
        std::string patterns;
        for (const auto& pattern : section.patterns)
            patterns += (patterns.empty() ? "" : ", ") + patternJson (pattern);
        list += (list.empty() ? "" : ", ")
                + ("{\"name\": " + quoted (section.name) + ", \"speed\": 2, \"humanize\": 0, \"drift\": 0, \"chaos\": 0, "
                   + "\"repeatCount\": " + std::to_string (section.repeatCount) + ", \"sequence\": [" + patterns + "]}");
    }
    return "{\"activeSectionIndex\": " + std::to_string (activeSection) + ", \"sectionPlaybackMode\": "
           + (advance ? "\"advanceSections\"" : "\"loopSection\"") + ", \"sections\": [" + list + "]}";
}

inline std::string xmlAttribute (const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

struct StateOptions
{
    std::string kit = "gm_standard";
    std::string selectedSection; // the first section's name when empty
    std::vector<std::pair<std::string, float>> parameters { { "speed", 2.0f } };
};

// The state text of a plug-in holding the project (JSON as projectJson
// writes it), with the kit and the parameter tree's values.
inline std::string stateText (const std::string& project, const std::string& firstSectionName,
                              const StateOptions& options = {})
{
    std::string parameters;
    for (const auto& [id, value] : options.parameters)
        parameters += "<PARAM id=\"" + id + "\" value=\"" + std::to_string (value) + "\"/>";

    const auto selected = options.selectedSection.empty() ? firstSectionName : options.selectedSection;
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KadroState selectedSection=\"" + xmlAttribute (selected)
                     + "\" selectedPatternIndex=\"-1\" selectedSongSlotIndex=\"0\" patternBufferDirty=\"0\" octaveOffset=\"0\""
                       " deviceProfileId=\""
                     + options.kit + "\"><KadroAPVTS>" + parameters + "</KadroAPVTS><SectionedProject jsonPayload=\""
                     + xmlAttribute (project) + "\"/></KadroState>";
    return toJuceBase64 (wrapXml (xml));
}

inline std::string stateText (const std::vector<Section>& sections, bool advance = false, const StateOptions& options = {})
{
    return stateText (projectJson (sections, 0, advance), sections.front().name, options);
}

// One section of two one-pass patterns, A then B: A a kick on every beat and
// a closed hat on every eighth, B a snare on beats 2 and 4. Every pattern
// change falls on a bar line.
inline std::vector<Section> twoPatternSong()
{
    return { { "Groove",
               { { "A", { { "BD", "a...a...a...a..." }, { "CH", "x.x.x.x.x.x.x.x." } }, {}, 1 },
                 { "B", { { "SN", "....a.......a..." } }, {}, 1 } },
               1 } };
}
} // namespace KadroTest::Songs
