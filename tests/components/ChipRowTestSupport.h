#pragma once

#include "support/TestBuilders.h"
#include "ui/KadroUi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

// Chains and a backdrop for the tests of the song row and the section strip.
namespace ChipRowTest
{
// A pattern of a chain with a name, its passes and its browser category.
inline Kadro::PatternData chainPattern (const std::string& name, int repeatCount = 1, const std::string& category = {})
{
    return KadroTest::makePattern (name, {}, repeatCount).category (category);
}

// A chain of one-pass patterns named "<prefix> 1", "<prefix> 2", …
inline std::vector<Kadro::PatternData> makeChain (int length, const std::string& prefix)
{
    std::vector<Kadro::PatternData> chain;
    for (int i = 0; i < length; ++i)
        chain.push_back (chainPattern (prefix + " " + std::to_string (i + 1)));
    return chain;
}

// A section whose chain has patterns of the given passes.
inline SongMode::ProjectSection sectionOf (const juce::String& name, std::vector<int> patternPasses = { 1 },
                                           int repeatCount = 1)
{
    std::vector<Kadro::PatternData> patterns;
    for (size_t i = 0; i < patternPasses.size(); ++i)
        patterns.push_back (chainPattern (name.toStdString() + " " + std::to_string (i + 1), patternPasses[i]));
    return KadroTest::makeSection (name, std::move (patterns), repeatCount);
}

// Sections with the given names, one one-pass pattern each.
inline SongMode::SectionedProject projectOf (const std::vector<juce::String>& names, int activeSection = 0)
{
    std::vector<SongMode::ProjectSection> sections;
    for (const auto& name : names)
        sections.push_back (sectionOf (name));
    return KadroTest::makeProject (std::move (sections), activeSection);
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
