/*
 * Converts pattern data between JSON value trees and PatternData, and checks the probabilities
 * part of that JSON. fromJson reads leniently: fields of the wrong type, unknown row keys and bad
 * notes are skipped, not reported. It reads rows, then clock divisions, then note_layers, then
 * note_mappings, so later sources overwrite the note a row maps to. Probabilities are taken only
 * when validateProbabilities accepts the whole object. toJson writes the fields back, leaving out
 * most that are empty or at their default, and validateProbabilityTree applies the probability
 * check to every object nested in a tree.
 */
#include "PatternData.h"

#include "Limits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace Kadro
{
namespace
{
const juce::Identifier keyRepeatCount { "repeatCount" };
const juce::Identifier keyName { "name" };
const juce::Identifier keySection { "section" };
const juce::Identifier keyTags { "tags" };
const juce::Identifier keyInstruments { "instruments" };
const juce::Identifier keyProbabilities { "probabilities" };
const juce::Identifier keyClockDivisions { "clock_divisions" };
const juce::Identifier keyNoteLayers { "note_layers" };
const juce::Identifier keyNoteMappings { "note_mappings" };

// JUCE's integer reading of a value, widened to 64 bits so that a huge
// number cannot wrap into a valid note, and without the undefined
// conversion of out-of-range or non-finite doubles.
juce::int64 toInteger (const juce::var& value)
{
    if (value.isDouble())
    {
        const double d = static_cast<double> (value);

        if (std::isnan (d))
            return std::numeric_limits<juce::int64>::min();

        return static_cast<juce::int64> (std::clamp (std::trunc (d), -9.0e18, 9.0e18));
    }

    if (value.isString())
        return value.toString().getLargeIntValue();

    return static_cast<juce::int64> (value);
}

// On a false result, note is left unchanged.
bool readMidiNote (const juce::var& value, int& note)
{
    const auto number = toInteger (value);

    if (number < Limits::minNote || number > Limits::maxNote)
        return false;

    note = static_cast<int> (number);
    return true;
}

// Step text with every space removed, so spacing in the JSON does not reach the decoder.
juce::String stepTextOf (const juce::var& value)
{
    return value.toString().removeCharacters (" ");
}

juce::Identifier identifierFor (Instrument instrument)
{
    return juce::Identifier (toJuceString (instrumentToCanonicalKey (instrument)));
}

juce::var intList (const std::vector<int>& values)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated (static_cast<int> (values.size()));

    for (const int v : values)
        list.add (v);

    return list;
}

// Two keys naming the same row: the step of the incoming text wins where it
// is strictly louder than the stored one.
std::string mergeRowTexts (const std::string& stored, const std::string& incoming)
{
    const auto storedRow = decodeStepString (stored);
    const auto incomingRow = decodeStepString (incoming);
    auto merged = storedRow;
    merged.stepCount = std::max (storedRow.stepCount, incomingRow.stepCount);

    for (size_t step = 0; step < (size_t) RowData::maxSteps; ++step)
    {
        if (incomingRow.velocities[step] > storedRow.velocities[step])
        {
            merged.velocities[step] = incomingRow.velocities[step];
            merged.ratchets[step] = incomingRow.ratchets[step];
        }
    }

    return encodeStepString (merged);
}

// Keys that instrumentFromKey does not recognise are skipped. A key for which legacyKeyMidiNote
// gives a non-negative note also sets the row's mapping, which note_layers and note_mappings may
// overwrite later in fromJson. When several keys name one row, the first in key order is stored
// and each later one is merged into it.
void readInstruments (PatternData& pattern, juce::DynamicObject& object)
{
    for (const auto& property : object.getProperties())
    {
        const auto key = property.name.toString().toStdString();
        Instrument row;

        if (! instrumentFromKey (key, row))
            continue;

        const auto text = toStdString (stepTextOf (property.value));
        const int legacyNote = legacyKeyMidiNote (key);

        if (legacyNote >= 0)
            pattern.noteMappings[row] = legacyNote;

        const auto existing = pattern.instruments.find (row);

        if (existing == pattern.instruments.end())
            pattern.instruments[row] = text;
        else
            existing->second = mergeRowTexts (existing->second, text);
    }
}

// A row key or division label that does not parse drops only that entry.
void readClockDivisions (PatternData& pattern, juce::DynamicObject& object)
{
    for (const auto& property : object.getProperties())
    {
        Instrument row;
        ClockDivision division;

        if (instrumentFromKey (property.name.toString().toStdString(), row)
            && clockDivisionFromLabel (property.value.toString().toStdString(), division))
            pattern.clockDivisions[row] = division;
    }
}

// Elements that are not MIDI notes are dropped, and a list left empty is skipped whole. For
// example, [36, 200, 38] stores the layer 36, 38 and maps the row to 36, its first note.
void readNoteLayers (PatternData& pattern, juce::DynamicObject& object)
{
    for (const auto& property : object.getProperties())
    {
        Instrument row;
        const auto* elements = property.value.getArray();

        if (! instrumentFromKey (property.name.toString().toStdString(), row) || elements == nullptr)
            continue;

        std::vector<int> notes;

        for (const auto& element : *elements)
        {
            int note = 0;

            if (readMidiNote (element, note))
                notes.push_back (note);
        }

        if (notes.empty())
            continue;

        pattern.noteMappings[row] = notes.front();
        pattern.noteLayers[row] = std::move (notes);
    }
}

// Read after note_layers, so an explicit mapping replaces the first-layer note. A row with no
// layer gets a one-note layer of its mapping; an existing layer is kept as it is.
void readNoteMappings (PatternData& pattern, juce::DynamicObject& object)
{
    for (const auto& property : object.getProperties())
    {
        Instrument row;
        int note = 0;

        if (! instrumentFromKey (property.name.toString().toStdString(), row) || ! readMidiNote (property.value, note))
            continue;

        if (pattern.noteLayers.find (row) == pattern.noteLayers.end())
            pattern.noteLayers[row] = { note };

        pattern.noteMappings[row] = note;
    }
}

// Called only after validateProbabilities accepted the object, so every
// property names a canonical row and holds whole percentages.
void readProbabilities (PatternData& pattern, juce::DynamicObject& object)
{
    for (const auto& property : object.getProperties())
    {
        Instrument row;
        const auto* elements = property.value.getArray();

        if (! instrumentFromKey (property.name.toString().toStdString(), row) || elements == nullptr)
            continue;

        std::vector<int> chances;
        chances.reserve ((size_t) elements->size());

        for (const auto& element : *elements)
            chances.push_back (static_cast<int> (element));

        const bool allFull = std::all_of (chances.begin(), chances.end(), [] (int c) { return c == 100; });

        if (! allFull)
            pattern.probabilities[row] = std::move (chances);
    }
}
} // namespace

juce::String toJuceString (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

std::string toStdString (const juce::String& text)
{
    return text.toStdString();
}

bool PatternData::operator== (const PatternData& other) const
{
    return repeatCount == other.repeatCount
        && name == other.name
        && section == other.section
        && tags == other.tags
        && instruments == other.instruments
        && probabilities == other.probabilities
        && clockDivisions == other.clockDivisions
        && noteLayers == other.noteLayers
        && noteMappings == other.noteMappings;
}

// out is set to 1 first, so every failure leaves that default. An absent (void) value gives 1 and
// returns true. Otherwise only finite whole numbers from 1 to 8 pass: 3 and 3.0 pass, while 2.5, 9
// and the string "3" fail.
bool readRepeatCount (const juce::var& value, int& out)
{
    out = Limits::minRepeatCount;

    if (value.isVoid())
        return true;

    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return false;

    const double number = static_cast<double> (value);

    if (! std::isfinite (number) || number < Limits::minRepeatCount || number > Limits::maxRepeatCount
        || number != std::floor (number))
        return false;

    out = static_cast<int> (number);
    return true;
}

PatternData PatternData::fromJson (const juce::var& json)
{
    PatternData pattern;
    auto* root = json.getDynamicObject();

    // A non-object yields a default-constructed pattern.
    if (root == nullptr)
        return pattern;

    // The result is ignored, so an invalid repeatCount reads as 1 rather than failing the pattern.
    readRepeatCount (root->getProperty (keyRepeatCount), pattern.repeatCount);
    pattern.name = toStdString (root->getProperty (keyName).toString());
    pattern.section = toStdString (root->getProperty (keySection).toString());

    // Tags are trimmed, and empty or repeated ones are dropped; the comparison is case-sensitive.
    // For example, ["a", " a ", "b", ""] gives a, b.
    if (const auto* tagList = root->getProperty (keyTags).getArray())
    {
        // Distinct tags in the order first seen; the set keeps a long list
        // linear instead of searching the list for every tag.
        std::unordered_set<std::string> seen;
        seen.reserve ((size_t) tagList->size());

        for (const auto& element : *tagList)
        {
            auto tag = toStdString (element.toString().trim());

            if (! tag.empty() && seen.insert (tag).second)
                pattern.tags.push_back (std::move (tag));
        }
    }

    if (auto* object = root->getProperty (keyInstruments).getDynamicObject())
        readInstruments (pattern, *object);

    if (auto* object = root->getProperty (keyClockDivisions).getDynamicObject())
        readClockDivisions (pattern, *object);

    if (auto* object = root->getProperty (keyNoteLayers).getDynamicObject())
        readNoteLayers (pattern, *object);

    if (auto* object = root->getProperty (keyNoteMappings).getDynamicObject())
        readNoteMappings (pattern, *object);

    // The check covers the whole probabilities object, so one bad row drops the probabilities of
    // every row, not only its own.
    if (validateProbabilities (json).wasOk())
        if (auto* object = root->getProperty (keyProbabilities).getDynamicObject())
            readProbabilities (pattern, *object);

    return pattern;
}

juce::var PatternData::toJson (bool withNoteLayers) const
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    // A count of 1 is left out; any other is clamped on the way out, so 12 is written as 8.
    if (repeatCount != 1)
        object->setProperty (keyRepeatCount, Limits::clampRepeatCount (repeatCount));

    object->setProperty (keyName, toJuceString (name));

    if (! section.empty())
        object->setProperty (keySection, toJuceString (section));

    if (! tags.empty())
    {
        juce::Array<juce::var> tagList;

        for (const auto& tag : tags)
            tagList.add (toJuceString (tag));

        object->setProperty (keyTags, tagList);
    }

    // The instruments object is always written, even when empty. Section, tags and the other maps
    // appear only when they are non-empty.
    auto* rows = new juce::DynamicObject();
    object->setProperty (keyInstruments, juce::var (rows));

    for (const auto& [row, text] : instruments)
        rows->setProperty (identifierFor (row), toJuceString (text));

    if (! probabilities.empty())
    {
        auto* chances = new juce::DynamicObject();
        object->setProperty (keyProbabilities, juce::var (chances));

        for (const auto& [row, list] : probabilities)
            chances->setProperty (identifierFor (row), intList (list));
    }

    // note_layers is written only when the caller asks for it; note_mappings is written regardless
    // of that flag.
    if (withNoteLayers && ! noteLayers.empty())
    {
        auto* layers = new juce::DynamicObject();
        object->setProperty (keyNoteLayers, juce::var (layers));

        for (const auto& [row, list] : noteLayers)
            layers->setProperty (identifierFor (row), intList (list));
    }

    if (! noteMappings.empty())
    {
        auto* mappings = new juce::DynamicObject();
        object->setProperty (keyNoteMappings, juce::var (mappings));

        for (const auto& [row, note] : noteMappings)
            mappings->setProperty (identifierFor (row), note);
    }

    if (! clockDivisions.empty())
    {
        auto* divisions = new juce::DynamicObject();
        object->setProperty (keyClockDivisions, juce::var (divisions));

        for (const auto& [row, division] : clockDivisions)
        {
            auto label = clockDivisionToLabel (division);
            // A division with an empty label is written as "1/16", so every written entry holds a
            // label.
            divisions->setProperty (identifierFor (row), toJuceString (label.empty() ? std::string ("1/16") : label));
        }
    }

    return result;
}

// Returns the first failure found, with its message, and a missing probabilities key passes. Each
// entry must name a canonical row that the instruments object holds under that same key. It must
// list one value per decoded step of that row, and each value must be int-typed and from 0 to 100
// in steps of 5: 35 passes, while 37, 105 and 50.0 fail.
juce::Result PatternData::validateProbabilities (const juce::var& patternObject)
{
    auto* root = patternObject.getDynamicObject();

    if (root == nullptr || ! root->hasProperty (keyProbabilities))
        return juce::Result::ok();

    auto* chances = root->getProperty (keyProbabilities).getDynamicObject();

    if (chances == nullptr)
        return juce::Result::fail ("probabilities must be an instrument object.");

    auto* rows = root->getProperty (keyInstruments).getDynamicObject();

    for (const auto& property : chances->getProperties())
    {
        const auto key = property.name.toString().toStdString();

        if (! isCanonicalInstrumentKey (key) || rows == nullptr || ! rows->hasProperty (property.name))
            return juce::Result::fail ("probabilities must name an existing canonical instrument row.");

        const auto* list = property.value.getArray();
        const auto stepCount = decodeStepString (toStdString (stepTextOf (rows->getProperty (property.name)))).stepCount;

        if (list == nullptr || list->size() != stepCount)
            return juce::Result::fail ("probabilities must contain one percentage per step.");

        for (const auto& element : *list)
        {
            const bool integerTyped = element.isInt() || element.isInt64();
            const auto value = integerTyped ? static_cast<juce::int64> (element) : juce::int64 (-1);

            if (! integerTyped || value < 0 || value > 100 || value % 5 != 0)
                return juce::Result::fail ("Chance must be an integer from 0 to 100 in steps of 5.");
        }
    }

    return juce::Result::ok();
}

// Walks the tree depth first. Each object is checked as a pattern (objects without probabilities
// pass), then each of its property values and each array element is walked in turn; other values
// pass. The first failure is returned at once.
juce::Result PatternData::validateProbabilityTree (const juce::var& tree)
{
    if (auto* object = tree.getDynamicObject())
    {
        auto result = validateProbabilities (tree);

        if (result.failed())
            return result;

        for (const auto& property : object->getProperties())
        {
            result = validateProbabilityTree (property.value);

            if (result.failed())
                return result;
        }
    }
    else if (const auto* list = tree.getArray())
    {
        for (const auto& element : *list)
        {
            auto result = validateProbabilityTree (element);

            if (result.failed())
                return result;
        }
    }

    return juce::Result::ok();
}
} // namespace Kadro
