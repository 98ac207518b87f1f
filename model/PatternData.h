#pragma once

#include "Instruments.h"
#include "StepStrings.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace Kadro
{
// One pattern: the unit of the factory library, the user patterns file, every
// chain slot of a project and the engine's library. Its JSON form (the
// pattern object) is read leniently by fromJson and written by toJson.
struct PatternData
{
    std::string name;                                   // "name", UTF-8
    std::string section;                                // "section": browser category
    std::vector<std::string> tags;                      // "tags": trimmed, non-empty, distinct
    std::map<Instrument, std::string> instruments;      // "instruments": step string per row
    std::map<Instrument, std::vector<int>> probabilities; // "probabilities": percent per step
    std::map<Instrument, ClockDivision> clockDivisions; // "clock_divisions"
    std::map<Instrument, std::vector<int>> noteLayers;  // "note_layers": notes 0-127
    std::map<Instrument, int> noteMappings;             // "note_mappings": note 0-127
    int repeatCount = 1;                                // "repeatCount": passes in a chain, 1-8

    PatternData() = default;
    PatternData (const PatternData&) = default;
    PatternData (PatternData&&) = default;
    PatternData& operator= (const PatternData&) = default;
    PatternData& operator= (PatternData&&) = default;
    ~PatternData() = default;

    bool operator== (const PatternData& other) const;
    bool operator!= (const PatternData& other) const { return ! operator== (other); }

    // Step string codec (see StepStrings.h).
    static RowData parseRow (const std::string& stepString);
    static std::string encodeRow (const RowData& row);

    // Reads a pattern object. Never fails: anything that is not an object
    // gives the default pattern; unknown keys, bad values and chances that
    // fail validateProbabilities are dropped.
    static PatternData fromJson (const juce::var& json);

    // Writes a new pattern object with the keys in a fixed order, leaving out
    // what is empty or default. withNoteLayers decides only whether
    // "note_layers" is written.
    juce::var toJson (bool withNoteLayers) const;

    // Checks the optional "probabilities" of a pattern object against its
    // "instruments". Fails with one of four sentences.
    static juce::Result validateProbabilities (const juce::var& patternObject);

    // Runs validateProbabilities on every object of a JSON tree, depth first
    // in document order; the first failure is the result.
    static juce::Result validateProbabilityTree (const juce::var& tree);
};

// Reads an optional repeat count. out becomes 1, then: a void value returns
// true; a number that is finite, whole and within 1-8 is stored in out and
// returns true; anything else returns false and leaves out at 1.
bool readRepeatCount (const juce::var& value, int& out);

// Converts between the std::string (UTF-8) fields and JUCE text.
juce::String toJuceString (const std::string& text);
std::string toStdString (const juce::String& text);
} // namespace Kadro
