#pragma once

#include "model/SongMode.h"
#include "ui/KadroUi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <string>
#include <vector>

// Builders and a backdrop for the tests of the song row and the section strip.
namespace ChipRowTest
{
inline Kadro::PatternData makePattern (const std::string& name, int repeatCount = 1, const std::string& category = {})
{
    Kadro::PatternData pattern;
    pattern.name = name;
    pattern.section = category;
    pattern.repeatCount = repeatCount;
    return pattern;
}

// A chain of patterns named "<prefix> 1", "<prefix> 2", …
inline std::vector<Kadro::PatternData> makeChain (int length, const std::string& prefix = "Beat")
{
    std::vector<Kadro::PatternData> chain;
    for (int i = 0; i < length; ++i)
        chain.push_back (makePattern (prefix + " " + std::to_string (i + 1)));
    return chain;
}

inline SongMode::ProjectSection makeSection (const juce::String& name, std::initializer_list<int> patternRepeats = { 1 },
                                             int repeatCount = 1)
{
    auto section = SongMode::makeDefaultSection (name);
    section.repeatCount = repeatCount;
    int number = 1;
    for (const auto repeats : patternRepeats)
        section.sequence.push_back (makePattern (name.toStdString() + " " + std::to_string (number++), repeats));
    return section;
}

// Sections with the given names, one one-pass pattern each, the given one
// active.
inline SongMode::SectionedProject makeProject (std::initializer_list<const char*> names, int activeSection = 0)
{
    SongMode::SectionedProject project;
    for (const auto* name : names)
        project.sections.push_back (makeSection (name));
    project.activeSectionIndex = activeSection;
    return project;
}

// The editor's background behind a component, with a margin, so that a
// snapshot shows the component as it sits in the editor.
class Backdrop : public juce::Component
{
public:
    Backdrop (juce::Component& content, int contentWidth, int contentHeight, int margin = 10)
    {
        addAndMakeVisible (content);
        content.setBounds (margin, margin, contentWidth, contentHeight);
        setSize (contentWidth + 2 * margin, contentHeight + 2 * margin);
    }

    void paint (juce::Graphics& g) override { g.fillAll (KadroUi::bgMain); }
};
} // namespace ChipRowTest
