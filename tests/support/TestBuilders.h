#pragma once

#include "model/DeviceProfile.h"
#include "model/Instruments.h"
#include "model/PatternData.h"
#include "model/SongMode.h"
#include "model/StepStrings.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// The test data every test builds: patterns, rows, sections, projects and
// kits. Each builder gives plain defaults that tests rely on only where they
// say so; anything a test checks is set explicitly at its call.
namespace KadroTest
{
// Step strings by row, e.g. { { Instrument::BD, "x...x..." } }.
using Rows = std::map<Kadro::Instrument, std::string>;

// A pattern, named "Test" in category "Tests", one pass, with the given rows.
// Refine it in a chain, e.g.
//     makePattern ("Mine", { { Instrument::BD, "a..." } }).category ("User")
// It converts to Kadro::PatternData wherever one is expected; build() gives
// one explicitly (for auto, comparisons and member access).
class PatternBuilder
{
public:
    PatternBuilder (std::string name, Rows rows, int repeatCount)
    {
        data.name = std::move (name);
        data.section = "Tests";
        data.instruments = std::move (rows);
        data.repeatCount = repeatCount;
    }

    PatternBuilder& category (std::string section)  { data.section = std::move (section); return *this; }
    PatternBuilder& row (Kadro::Instrument instrument, std::string steps)
    {
        data.instruments[instrument] = std::move (steps);
        return *this;
    }
    PatternBuilder& tags (std::vector<std::string> tags)  { data.tags = std::move (tags); return *this; }
    PatternBuilder& chances (Kadro::Instrument instrument, std::vector<int> percent)
    {
        data.probabilities[instrument] = std::move (percent);
        return *this;
    }
    PatternBuilder& division (Kadro::Instrument instrument, Kadro::ClockDivision division)
    {
        data.clockDivisions[instrument] = division;
        return *this;
    }
    // The row's note layers and the note it is mapped to.
    PatternBuilder& notes (Kadro::Instrument instrument, std::vector<int> layers, int mapping)
    {
        data.noteLayers[instrument] = std::move (layers);
        data.noteMappings[instrument] = mapping;
        return *this;
    }

    Kadro::PatternData build() const { return data; }
    operator Kadro::PatternData() const { return data; } // NOLINT: converts where a pattern is expected

private:
    Kadro::PatternData data;
};

inline PatternBuilder makePattern (std::string name = "Test", Rows rows = {}, int repeatCount = 1)
{
    return { std::move (name), std::move (rows), repeatCount };
}

// The same where only the rows and passes matter: named "Test".
inline PatternBuilder patternOf (Rows rows, int repeatCount = 1)
{
    return makePattern ("Test", std::move (rows), repeatCount);
}

// A row decoded from a step string (see Kadro::decodeStepString).
inline Kadro::RowData makeRow (const std::string& steps)
{
    return Kadro::decodeStepString (steps);
}

// A row of rests with one step set: its velocity, sub-hits and chance.
inline Kadro::RowData makeRow (int step, int velocity, std::vector<int> subHits = {}, int chance = 100,
                               int stepCount = Kadro::RowData::minSteps)
{
    Kadro::RowData row;
    row.stepCount = stepCount;
    row.velocities[(size_t) step] = velocity;
    row.ratchets[(size_t) step] = std::move (subHits);
    row.chances[(size_t) step] = chance;
    return row;
}

// A section with the default controls, playing these patterns in a chain.
inline SongMode::ProjectSection makeSection (const juce::String& name, std::vector<Kadro::PatternData> patterns = {},
                                             int repeatCount = 1)
{
    auto section = SongMode::makeDefaultSection (name);
    section.sequence = std::move (patterns);
    section.repeatCount = repeatCount;
    return section;
}

// A project of these sections, looping the active one.
inline SongMode::SectionedProject makeProject (std::vector<SongMode::ProjectSection> sections, int activeIndex = 0)
{
    SongMode::SectionedProject project;
    project.sections = std::move (sections);
    project.activeSectionIndex = activeIndex;
    return project;
}

// A user kit by "Tests" with no rows yet; add rows in a chain, e.g.
//     makeKit ("user_a", "A").row (Instrument::BD, { 36 }, 10)
class KitBuilder
{
public:
    KitBuilder (juce::String id, juce::String name)
    {
        kit.id = std::move (id);
        kit.name = std::move (name);
        kit.vendor = "Tests";
        kit.isFactory = false;
    }

    // A row with these candidate notes (labelled as given, or "Note N") on
    // one channel; the first note is the default.
    KitBuilder& row (Kadro::Instrument instrument, const std::vector<int>& notes, int channel,
                     const std::vector<juce::String>& labels = {})
    {
        DeviceProfiles::DeviceProfile::InstrumentMapping mapping;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto label = i < labels.size() ? labels[i] : "Note " + juce::String (notes[i]);
            mapping.notes.push_back ({ notes[i], label.toStdString(), i == 0 });
        }
        mapping.channel = channel;
        kit.instruments[instrument] = mapping;
        return *this;
    }

    DeviceProfiles::DeviceProfile build() const { return kit; }
    operator DeviceProfiles::DeviceProfile() const { return kit; } // NOLINT: converts where a kit is expected

private:
    DeviceProfiles::DeviceProfile kit;
};

inline KitBuilder makeKit (juce::String id, juce::String name)
{
    return { std::move (id), std::move (name) };
}

// A complete user kit: every row with two candidate notes (36 + 2 × row as
// the default, "Main", and the next note, "Other") on one channel.
inline DeviceProfiles::DeviceProfile makeTwoNoteKit (const juce::String& id, const juce::String& name, int channel = 5)
{
    auto kit = makeKit (id, name);
    for (const auto row : Kadro::allInstruments)
    {
        const int base = 36 + 2 * (int) row;
        kit.row (row, { base, base + 1 }, channel, { "Main", "Other" });
    }
    return kit;
}
} // namespace KadroTest
