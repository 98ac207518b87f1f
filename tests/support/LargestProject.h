#pragma once

#include "model/Instruments.h"
#include "model/Limits.h"
#include "model/SongMode.h"

#include <string>

// The largest project the portable form allows: every section and chain at
// its longest count, every name at its longest in UTF-8 bytes made of a
// character JSON writes as six bytes, every row of ratchets of the most hits,
// every pattern with its repeat count and a chance list of the widest numbers.
// Its text is the upper bound of what a project file or a pasted project
// must be able to hold.
namespace KadroTest
{
inline SongMode::SectionedProject makeLargestPortableProject()
{
    // U+0001 is no white space (names stay canonical) and is written "\u0001".
    const std::string longestName (256, '\x01');
    std::string ratchetRow;
    for (int step = 0; step < Kadro::Limits::portableRowSteps; ++step)
        ratchetRow += "[" + std::string ((size_t) Kadro::Limits::maxRatchetHits, 'x') + "]";

    std::vector<int> chances ((size_t) Kadro::Limits::portableRowSteps, 100);
    chances.front() = 95; // a list of only 100s is not stored

    SongMode::SectionedProject project;
    for (int s = 0; s < Kadro::Limits::maxSections; ++s)
    {
        auto section = SongMode::makeDefaultSection (juce::String::fromUTF8 (longestName.data(), (int) longestName.size()));
        section.repeatCount = Kadro::Limits::maxRepeatCount;
        section.humanize = section.drift = section.chaos = 1.0f;
        for (int p = 0; p < Kadro::Limits::maxChainLength; ++p)
        {
            Kadro::PatternData pattern;
            pattern.name = longestName;
            pattern.section = "User";
            pattern.repeatCount = Kadro::Limits::maxRepeatCount;
            for (const auto row : Kadro::allInstruments)
            {
                pattern.instruments[row] = ratchetRow;
                pattern.probabilities[row] = chances;
            }
            section.sequence.push_back (std::move (pattern));
        }
        project.sections.push_back (std::move (section));
    }
    project.activeSectionIndex = Kadro::Limits::maxSections - 1;
    project.playbackMode = SongMode::advanceSectionsMode;
    return project;
}
} // namespace KadroTest
