/*
 * Converts a sectioned song project to and from a portable JSON document whose sections, patterns
 * and rows carry no output routing. makePortableProjectJson builds the document from a
 * SongMode::SectionedProject through makePortableSection and makePortablePattern.
 * validatePortableProject first rejects a non-object root and any routing key at any depth, then
 * checks the closed schema (allowed keys, counts, ranges, step counts) through
 * validatePortableKadroProject and the section and pattern checks. Last, it reads the text with
 * the project JSON reader. makeCanonicalPortableProject runs the same checks, clears routing,
 * normalizes the project and writes it back out through makePortableProjectJson.
 */
#include "PortableProject.h"

#include "Instruments.h"
#include "JsonText.h"
#include "Limits.h"

#include <vector>

namespace
{
// Property names of the portable document; the key lists further down spell the same names as
// plain strings, so a renamed key has to change in both places.
const juce::Identifier activeSectionIndexKey ("activeSectionIndex");
const juce::Identifier sectionPlaybackModeKey ("sectionPlaybackMode");
const juce::Identifier sectionsKey ("sections");
const juce::Identifier nameKey ("name");
const juce::Identifier repeatCountKey ("repeatCount");
const juce::Identifier speedKey ("speed");
const juce::Identifier humanizeKey ("humanize");
const juce::Identifier driftKey ("drift");
const juce::Identifier chaosKey ("chaos");
const juce::Identifier sequenceKey ("sequence");
const juce::Identifier instrumentsKey ("instruments");
const juce::Identifier probabilitiesKey ("probabilities");

// The row that stands in for a pattern without any rows: 16 rests.
const char* const emptyRowText = "................";

//==============================================================================
juce::var makePortablePattern (const Kadro::PatternData& pattern)
{
    // The DynamicObject is reference-counted; handing it to a var straight away makes result its
    // owner, so the raw pointer stays usable while result lives.
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    object->setProperty (nameKey, Kadro::toJuceString (pattern.name));
    // A count of 1 is left out, and readRepeatCount reads a missing value as 1, so the default
    // survives a round trip.
    if (pattern.repeatCount != 1)
        object->setProperty (repeatCountKey, pattern.repeatCount);

    auto* rows = new juce::DynamicObject();
    juce::var rowsVar (rows);
    // Each row is keyed by its canonical instrument name and keeps its step string exactly as
    // stored.
    for (const auto& [instrument, text] : pattern.instruments)
        rows->setProperty (juce::Identifier (Kadro::instrumentToCanonicalKey (instrument)), Kadro::toJuceString (text));
    // validatePortablePattern demands at least one row, so a pattern without rows gets a single BD
    // row of rests.
    if (pattern.instruments.empty())
        rows->setProperty (juce::Identifier ("BD"), juce::String (emptyRowText));
    object->setProperty (instrumentsKey, rowsVar);

    // The chance lists take the exact shape the pattern JSON gives them.
    if (! pattern.probabilities.empty())
        object->setProperty (probabilitiesKey, pattern.toJson (false).getProperty (probabilitiesKey, {}));

    return result;
}

juce::var makePortableSection (const SongMode::ProjectSection& section)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    object->setProperty (nameKey, section.name);
    if (section.repeatCount != 1)
        object->setProperty (repeatCountKey, section.repeatCount);
    // Speed is clamped to the speed index range, and the three unit values become percents,
    // matching the integer ranges that validatePortableSection requires.
    object->setProperty (speedKey, Kadro::Limits::clampSpeedIndex (section.speed));
    object->setProperty (humanizeKey, SongMode::sectionUnitValueToPercent (section.humanize));
    object->setProperty (driftKey, SongMode::sectionUnitValueToPercent (section.drift));
    object->setProperty (chaosKey, SongMode::sectionUnitValueToPercent (section.chaos));

    juce::Array<juce::var> patterns;
    patterns.ensureStorageAllocated ((int) section.sequence.size());
    for (const auto& pattern : section.sequence)
        patterns.add (makePortablePattern (pattern));
    object->setProperty (sequenceKey, patterns);

    return result;
}

//==============================================================================
juce::Result validatePortablePattern (const juce::var& pattern)
{
    // This also fails for anything that is not a DynamicObject, so an array or number inside a
    // sequence is rejected here first.
    if (! hasOnlyPortableProperties (pattern, portablePatternProperties()))
        return juce::Result::fail ("Kadro pattern contains unsupported fields");

    // The count is only checked and then dropped; a missing value passes.
    int repeatCount = 1;
    if (! Kadro::readRepeatCount (pattern.getProperty (repeatCountKey, {}), repeatCount))
        return juce::Result::fail ("Pattern repeatCount must be an integer from 1 to 8");

    const auto name = pattern.getProperty (nameKey, {});
    if (! name.isString() || ! isNonBlankNameWithinBytes (name.toString()))
        return juce::Result::fail ("Each Kadro pattern requires a valid name");

    // Chances are checked before rows, so a pattern with bad chances and no rows reports the
    // chance failure.
    const auto chances = Kadro::PatternData::validateProbabilities (pattern);
    if (chances.failed())
        return chances;

    auto* rows = pattern.getProperty (instrumentsKey, {}).getDynamicObject();
    // An instruments object with no properties fails just like a missing one.
    if (rows == nullptr || rows->getProperties().isEmpty())
        return juce::Result::fail ("Each Kadro pattern requires instrument rows");

    for (const auto& row : rows->getProperties())
    {
        // StringArray::contains compares case-sensitively by default, so "bd" is rejected.
        if (! portableCanonicalInstruments().contains (row.name.toString()))
            return juce::Result::fail ("Kadro instrument must be BD, SN, D1, D2, CH, or OH");

        const auto& text = row.value;
        // The byte limit is tested before the steps are counted, which bounds the text that
        // countEncodedPatternSteps has to walk.
        if (! text.isString()
            || utf8ByteCount (text.toString()) > PortableLimits::maxRowBytes
            || Kadro::countEncodedPatternSteps (text.toString().toStdString()) != Kadro::Limits::portableRowSteps)
            return juce::Result::fail ("Each Kadro instrument row must contain exactly 16 valid steps");
    }

    return juce::Result::ok();
}

// position counts from 1; it appears in messages and drives the rule for the first section's name.
juce::Result validatePortableSection (const juce::var& section, int position)
{
    if (! hasOnlyPortableProperties (section, portableSectionProperties()))
        return juce::Result::fail ("Kadro section " + juce::String (position) + " contains unsupported fields");

    int repeatCount = 1;
    if (! Kadro::readRepeatCount (section.getProperty (repeatCountKey, {}), repeatCount))
        return juce::Result::fail ("Section repeatCount must be an integer from 1 to 8");

    const auto name = section.getProperty (nameKey, {});
    const auto nameText = name.toString();
    // Example: " Verse" fails because it differs from its trim, "Verse" passes, and "Init" fails
    // only as section 1, with the comparison being exact and case-sensitive.
    const bool nameIsCanonical = name.isString()
                              && nameText.trim().isNotEmpty()
                              && nameText.trim() == nameText
                              && ! (position == 1 && nameText == "Init")
                              && utf8ByteCount (nameText) <= PortableLimits::maxNameBytes;
    if (! nameIsCanonical)
        return juce::Result::fail ("Each Kadro section requires a canonical name without surrounding whitespace; "
                                   "the first section cannot be named Init");

    // All four fields are required integers, checked in this order; the first failure is returned.
    for (const auto& [key, highest] : { std::pair<const char*, int> { "speed", Kadro::Limits::maxSpeedIndex },
                                        std::pair<const char*, int> { "humanize", PortableLimits::maxPercent },
                                        std::pair<const char*, int> { "drift", PortableLimits::maxPercent },
                                        std::pair<const char*, int> { "chaos", PortableLimits::maxPercent } })
    {
        const auto result = validateRequiredPortableInteger (section, key, 0, highest);
        if (result.failed())
            return result;
    }

    const auto* patterns = section.getProperty (sequenceKey, {}).getArray();
    // A missing or non-array sequence gives null; otherwise the length must lie between the chain
    // limits, inclusive.
    if (patterns == nullptr
        || patterns->size() < Kadro::Limits::minChainLength
        || patterns->size() > Kadro::Limits::maxChainLength)
        return juce::Result::fail ("Each Kadro section requires 1 to 16 patterns");

    // Patterns are checked in order, and a failing pattern's message does not name its section.
    for (const auto& pattern : *patterns)
    {
        const auto result = validatePortablePattern (pattern);
        if (result.failed())
            return result;
    }

    return juce::Result::ok();
}

// The full check; when it succeeds and readProject is given, that project
// holds the document as the project JSON reader reads it.
juce::Result validateAndRead (const juce::var& project, SongMode::SectionedProject* readProject)
{
    // JUCE counts arrays as objects too; only a DynamicObject is a JSON object.
    if (project.getDynamicObject() == nullptr)
        return juce::Result::fail ("Portable Kadro project must be an object");

    // Routing is tested before the schema, so a routing key anywhere yields this message even when
    // other faults are present.
    if (containsPortableProjectRoutingField (project))
        return juce::Result::fail ("Portable Kadro projects cannot change output routing");

    const auto schema = validatePortableKadroProject (project);
    if (schema.failed())
        return schema;

    // The document is read from its multi-line text into a scratch project, so the caller's
    // project is only replaced when reading succeeds.
    SongMode::SectionedProject scratch;
    juce::String error;
    if (! scratch.fromJsonString (Kadro::JsonText::toMultiLine (project), error))
        return juce::Result::fail (error);

    if (readProject != nullptr)
        *readProject = std::move (scratch);

    return juce::Result::ok();
}
} // namespace

//==============================================================================
const juce::StringArray& portableProjectProperties()
{
    // Top-level keys allowed; validatePortableKadroProject requires "sections" and
    // "activeSectionIndex" and lets "sectionPlaybackMode" be left out.
    static const juce::StringArray keys { "activeSectionIndex", "sectionPlaybackMode", "sections" };
    return keys;
}

const juce::StringArray& portableSectionProperties()
{
    static const juce::StringArray keys { "name", "speed", "humanize", "drift", "chaos", "sequence", "repeatCount" };
    return keys;
}

const juce::StringArray& portablePatternProperties()
{
    static const juce::StringArray keys { "name", "instruments", "repeatCount", "probabilities" };
    return keys;
}

const juce::StringArray& portableCanonicalInstruments()
{
    static const juce::StringArray keys { "BD", "SN", "D1", "D2", "CH", "OH" };
    return keys;
}

// Any key in this list, at any depth, makes containsPortableProjectRoutingField return true.
const juce::StringArray& portableRoutingFields()
{
    static const juce::StringArray keys { "clock_divisions", "note_layers", "note_mappings", "midi_channels",
                                          "deviceProfile", "deviceProfileId", "octaveOffset" };
    return keys;
}

//==============================================================================
juce::var makePortableProjectJson (const SongMode::SectionedProject& project)
{
    auto* root = new juce::DynamicObject();
    juce::var result (root);

    const auto sectionCount = (int) project.sections.size();
    // The index is clamped into the section range, e.g. 5 sections with index 9 give 4; with no
    // sections it is -1, which validation rejects along with the empty section list.
    const int activeIndex = sectionCount == 0 ? -1 : juce::jlimit (0, sectionCount - 1, project.activeSectionIndex);

    root->setProperty (activeSectionIndexKey, activeIndex);
    root->setProperty (sectionPlaybackModeKey, SongMode::playbackModeToJsonWord (project.playbackMode));

    juce::Array<juce::var> sections;
    sections.ensureStorageAllocated (sectionCount);
    for (const auto& section : project.sections)
        sections.add (makePortableSection (section));
    root->setProperty (sectionsKey, sections);

    return result;
}

// With no project to fill, only the checks and the trial read run.
juce::Result validatePortableProject (const juce::var& project)
{
    return validateAndRead (project, nullptr);
}

juce::Result makeCanonicalPortableProject (const juce::var& project, juce::var& canonical)
{
    SongMode::SectionedProject read;
    const auto result = validateAndRead (project, &read);
    if (result.failed())
        return result;

    // canonical is assigned only on success; routing is cleared and the project normalized before
    // it is written out again.
    clearSectionedProjectOutputRouting (read);
    read.normalize();
    canonical = makePortableProjectJson (read);
    return juce::Result::ok();
}

bool containsPortableProjectRoutingField (const juce::var& value)
{
    // Walked with an explicit stack so that no document, however deep, can
    // exhaust the call stack.
    std::vector<juce::var> pending { value };

    while (! pending.empty())
    {
        // Values are taken from the back, so the walk is depth first; visiting order does not
        // affect the result because any match returns at once.
        const auto current = std::move (pending.back());
        pending.pop_back();

        if (const auto* array = current.getArray())
        {
            for (const auto& element : *array)
                pending.push_back (element);
        }
        else if (auto* object = current.getDynamicObject())
        {
            for (const auto& property : object->getProperties())
            {
                // Key names are matched exactly; values are searched only by pushing them for
                // later visits.
                if (portableRoutingFields().contains (property.name.toString()))
                    return true;
                pending.push_back (property.value);
            }
        }
    }

    return false;
}

juce::Result validatePortableKadroProject (const juce::var& project)
{
    if (! hasOnlyPortableProperties (project, portableProjectProperties()))
        return juce::Result::fail ("Portable Kadro project contains unsupported fields");

    const auto* sections = project.getProperty (sectionsKey, {}).getArray();
    if (sections == nullptr
        || sections->size() < Kadro::Limits::minSections
        || sections->size() > Kadro::Limits::maxSections)
        return juce::Result::fail ("Portable Kadro projects require 1 to 32 sections");

    // readPortableInteger accepts only int-typed values, so 1.0 fails; the index must lie in [0,
    // number of sections).
    juce::int64 activeIndex = -1;
    if (! readPortableInteger (project.getProperty (activeSectionIndexKey, {}), activeIndex)
        || activeIndex < 0 || activeIndex >= sections->size())
        return juce::Result::fail ("Portable Kadro activeSectionIndex is invalid");

    const auto mode = project.getProperty (sectionPlaybackModeKey, {});
    // A missing mode passes; a present one must be exactly one of the two section words.
    if (! mode.isVoid()
        && ! (mode.isString() && (mode.toString() == SongMode::loopSectionWord
                                  || mode.toString() == SongMode::advanceSectionsWord)))
        return juce::Result::fail ("Portable Kadro sectionPlaybackMode is invalid");

    for (int i = 0; i < sections->size(); ++i)
    {
        // Sections are numbered from 1 for messages and for the rule on the first name.
        const auto result = validatePortableSection (sections->getReference (i), i + 1);
        if (result.failed())
            return result;
    }

    return juce::Result::ok();
}

bool hasOnlyPortableProperties (const juce::var& value, const juce::StringArray& allowedKeys)
{
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return false;

    for (const auto& property : object->getProperties())
        if (! allowedKeys.contains (property.name.toString()))
            return false;

    return true;
}

bool readPortableInteger (const juce::var& value, juce::int64& out)
{
    // Doubles, booleans and strings are refused even when they hold a whole number.
    if (! value.isInt() && ! value.isInt64())
        return false;

    out = static_cast<juce::int64> (value);
    return true;
}

juce::Result validateRequiredPortableInteger (const juce::var& object, const char* key,
                                              juce::int64 lowest, juce::int64 highest)
{
    const juce::Identifier id (key);
    juce::int64 value = 0;

    // The hasProperty test is what makes the field required: a missing key fails instead of
    // reading as 0.
    const bool valid = object.hasProperty (id)
                    && readPortableInteger (object.getProperty (id, {}), value)
                    && value >= lowest && value <= highest;
    if (valid)
        return juce::Result::ok();

    return juce::Result::fail (juce::String (key) + " must be an integer from " + juce::String (lowest)
                               + " to " + juce::String (highest) + ".");
}

int utf8ByteCount (const juce::String& text)
{
    // Counts bytes of the UTF-8 encoding, not characters: "é" counts 2.
    return (int) text.getNumBytesAsUTF8();
}

bool isNonBlankNameWithinBytes (const juce::String& name, int maxBytes)
{
    return name.trim().isNotEmpty() && utf8ByteCount (name) <= maxBytes;
}

// Clears only these three per-pattern maps; rows, chances, name and repeat count are kept.
void clearPatternOutputRouting (Kadro::PatternData& pattern)
{
    pattern.clockDivisions.clear();
    pattern.noteLayers.clear();
    pattern.noteMappings.clear();
}

void clearSectionedProjectOutputRouting (SongMode::SectionedProject& project)
{
    for (auto& section : project.sections)
        for (auto& pattern : section.sequence)
            clearPatternOutputRouting (pattern);
}
