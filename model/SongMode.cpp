/*
 * Converts sectioned projects and song chains between their in-memory form and JSON text. The
 * readers parse a root object and read each section's controls, then hand each section's pattern
 * list to readPatternList. That function checks every pattern's repeat count and chance list
 * before PatternData::fromJson builds it. Results are built in local containers and assigned only
 * after every element has been read, and a project read then passes through normalize. The writers
 * clamp speed and turn the 0-1 controls into whole percentages, so they emit in-range numbers even
 * for a project that was never normalised. The key identifiers are shared by the reader and the
 * writer so the names match in both directions.
 */
#include "SongMode.h"

#include "JsonText.h"
#include "Limits.h"

#include <cmath>
#include <limits>

namespace SongMode
{
namespace
{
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

// A JSON object. JUCE counts arrays as objects too, so ask for the
// DynamicObject behind the value instead of isObject().
bool isJsonObject (const juce::var& value)
{
    // An array holds no DynamicObject, so it fails here, and a section or pattern given as a list
    // is refused.
    return value.getDynamicObject() != nullptr;
}

// Parses the text and checks that its root is an object; reports the first
// problem as the readers' sentence.
bool parseRootObject (const juce::String& jsonText, juce::var& root, juce::String& errorText)
{
    juce::var parsed;
    // A parse that reports success but yields void is refused with the same sentence as a syntax
    // error.
    if (! Kadro::JsonText::parse (jsonText, parsed) || parsed.isVoid())
    {
        errorText = "Invalid JSON syntax.";
        return false;
    }

    if (! isJsonObject (parsed))
    {
        errorText = "Root JSON must be an object.";
        return false;
    }

    root = parsed;
    return true;
}

// A present repeat count must be an integral number from 1 to 8 (2.0 counts);
// an absent one means 1.
bool readStrictRepeatCount (const juce::var& value, int& out)
{
    return Kadro::readRepeatCount (value, out);
}

// JUCE's conversion of a value to a double, bounded to +-1e6 so that the
// narrowing and rounding below are always defined: an infinity (1e400 in the
// text) is out of range like any other huge number and clamps to the end of
// the range it points to. NaN is no number and gives the fallback.
double toBoundedDouble (const juce::var& value, double fallback)
{
    const auto number = static_cast<double> (value);
    return std::isnan (number) ? fallback : juce::jlimit (-1.0e6, 1.0e6, number);
}

// JUCE's integer conversion (1.7 gives 1, "2" gives 2), but saturating
// instead of overflowing for numbers outside the int range.
int toSaturatedInt (const juce::var& value)
{
    // Doubles are truncated toward zero before the clamp: -1.7 gives -1, 3e9 gives INT_MAX, and
    // NaN gives 0.
    if (value.isDouble())
    {
        const auto number = static_cast<double> (value);
        if (std::isnan (number))
            return 0;
        return static_cast<int> (juce::jlimit ((double) std::numeric_limits<int>::min(),
                                               (double) std::numeric_limits<int>::max(),
                                               std::trunc (number)));
    }

    if (value.isInt64())
        return static_cast<int> (juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                               (juce::int64) std::numeric_limits<int>::max(),
                                               static_cast<juce::int64> (value)));

    if (value.isString())
    {
        // Text is read as a 64-bit integer and then clamped, so "99999999999" gives INT_MAX
        // instead of wrapping around.
        const auto number = value.toString().getLargeIntValue();
        return static_cast<int> (juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                               (juce::int64) std::numeric_limits<int>::max(),
                                               number));
    }

    // The remaining kinds, such as a plain int, a bool or void, use JUCE's own conversion, which
    // cannot overflow int.
    return static_cast<int> (value);
}

// "speed": rounded half away from zero and clamped to 0-4; absent gives 2.
int readSpeed (const juce::var& value)
{
    if (value.isVoid())
        return defaultSpeedIndex;

    // Rounding happens before the clamp to 0-4: 2.5 gives 3, -0.4 gives -0 and so 0, and 7 gives
    // 4. A NaN falls back to defaultSpeedIndex.
    const auto rounded = std::round (toBoundedDouble (value, defaultSpeedIndex));
    return Kadro::Limits::clampSpeedIndex (static_cast<int> (rounded));
}

// "humanize", "drift", "chaos": a percentage in the JSON, narrowed to float,
// divided by 100 and clamped to 0-1; absent gives 0.
float readUnitControl (const juce::var& value)
{
    if (value.isVoid())
        return 0.0f;

    // Bounded first so the narrowing to float is always defined; the clamp
    // to 0-1 below gives the same result for anything this large.
    const auto percent = static_cast<float> (toBoundedDouble (value, 0.0));
    // The JSON holds percentages: 50 gives 0.5, 150 clamps to 1, and -20 clamps to 0.
    return juce::jlimit (0.0f, 1.0f, percent / 100.0f);
}

float clampUnit (float value)
{
    // jlimit passes NaN through unchanged because every comparison with NaN is false, so NaN is
    // caught first and mapped to 0.
    if (std::isnan (value))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, value);
}

// Reads up to 16 pattern objects of a chain array; elements past the 16th are
// not looked at. notObjectMessage is the sentence for a non-object element.
bool readPatternList (const juce::Array<juce::var>& elements,
                      const char* notObjectMessage,
                      std::vector<Kadro::PatternData>& patterns,
                      juce::String& errorText)
{
    // A chain of 20 elements reads only the first 16; the rest are ignored without an error and
    // are not type-checked.
    const auto count = juce::jmin (elements.size(), Kadro::Limits::maxChainLength);
    patterns.reserve ((size_t) count);

    for (int i = 0; i < count; ++i)
    {
        const auto& element = elements.getReference (i);

        if (! isJsonObject (element))
        {
            errorText = notObjectMessage;
            return false;
        }

        int repeatCount = 1;
        // Any single bad pattern aborts the whole list with its sentence, and the patterns already
        // read are discarded by the caller.
        if (! readStrictRepeatCount (element.getProperty (repeatCountKey, {}), repeatCount))
        {
            errorText = "Pattern repeatCount must be an integer from 1 to 8.";
            return false;
        }

        // Chances are checked before fromJson so that fromJson only ever sees a valid chance list;
        // the validator's own sentence is passed through unchanged.
        const auto chances = Kadro::PatternData::validateProbabilities (element);
        if (chances.failed())
        {
            errorText = chances.getErrorMessage();
            return false;
        }

        patterns.push_back (Kadro::PatternData::fromJson (element));
    }

    return true;
}

bool readSection (const juce::var& element, int position, ProjectSection& section, juce::String& errorText)
{
    if (! isJsonObject (element))
    {
        errorText = "Sections array must contain objects.";
        return false;
    }

    // Starting from defaults means an absent speed, humanize, drift or chaos takes its default,
    // and nothing is left over from the caller's section.
    section = makeDefaultSection ({});

    if (! readStrictRepeatCount (element.getProperty (repeatCountKey, {}), section.repeatCount))
    {
        errorText = "Section repeatCount must be an integer from 1 to 8.";
        return false;
    }

    const auto& nameValue = element.getProperty (nameKey, {});
    // A non-string name goes through toString, so 7 becomes "7". A blank name takes a 1-based
    // position, e.g. index 2 becomes "Section 3".
    section.name = nameValue.isVoid() ? juce::String() : nameValue.toString().trim();
    if (section.name.isEmpty())
        section.name = "Section " + juce::String (position + 1);

    section.speed = readSpeed (element.getProperty (speedKey, {}));
    section.humanize = readUnitControl (element.getProperty (humanizeKey, {}));
    section.drift = readUnitControl (element.getProperty (driftKey, {}));
    section.chaos = readUnitControl (element.getProperty (chaosKey, {}));

    // The controls are read before this check, so a section with both a bad repeat count and no
    // sequence reports the repeat count.
    const auto* sequence = element.getProperty (sequenceKey, {}).getArray();
    if (sequence == nullptr)
    {
        errorText = "Section sequence must be an array.";
        return false;
    }

    return readPatternList (*sequence, "Section sequence must contain pattern objects.", section.sequence, errorText);
}

juce::var patternsToJson (const std::vector<Kadro::PatternData>& patterns, bool withNoteLayers)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated ((int) patterns.size());
    for (const auto& pattern : patterns)
        array.add (pattern.toJson (withNoteLayers));
    return array;
}
} // namespace

//==============================================================================
bool ProjectSection::operator== (const ProjectSection& other) const
{
    // Floats are compared exactly, and two sections are equal only when their pattern sequences
    // are equal too.
    return name == other.name
        && speed == other.speed
        && humanize == other.humanize
        && drift == other.drift
        && chaos == other.chaos
        && repeatCount == other.repeatCount
        && sequence == other.sequence;
}

bool SectionedProject::operator== (const SectionedProject& other) const
{
    return activeSectionIndex == other.activeSectionIndex
        && playbackMode == other.playbackMode
        && sections == other.sections;
}

//==============================================================================
ProjectSection makeDefaultSection (const juce::String& name)
{
    ProjectSection section;
    section.name = name;
    section.speed = defaultSpeedIndex;
    section.humanize = 0.0f;
    section.drift = 0.0f;
    section.chaos = 0.0f;
    section.repeatCount = 1;
    return section;
}

juce::String playbackModeToJsonWord (int playbackMode)
{
    // Any value other than advanceSectionsMode is written as the loop word.
    return playbackMode == advanceSectionsMode ? advanceSectionsWord : loopSectionWord;
}

int sectionUnitValueToPercent (float value)
{
    // Out-of-range values are settled before scaling: NaN or a negative gives 0 and above 1 gives
    // 100. Otherwise the value rounds half away from zero, e.g. 0.125 gives 12.5, which becomes
    // 13.
    if (std::isnan (value) || value < 0.0f)
        return 0;
    if (value > 1.0f)
        return 100;

    const float scaled = value * 100.0f;
    return juce::jlimit (0, 100, static_cast<int> (std::round (scaled)));
}

double getSectionLengthBeats (const ProjectSection& section)
{
    // The passes are the clamped repeat counts of the patterns, at least 1 so an empty sequence
    // still lasts one pass. For repeats 2 and 3 and a section repeat of 2, the length is 5 × 2 =
    // 10 passes of beatsPerPatternPass.
    int passes = 0;
    for (const auto& pattern : section.sequence)
        passes += Kadro::Limits::clampRepeatCount (pattern.repeatCount);

    passes = juce::jmax (1, passes);
    return static_cast<double> (passes) * Kadro::Limits::clampRepeatCount (section.repeatCount) * beatsPerPatternPass;
}

//==============================================================================
juce::String SectionedProject::toJsonString (bool withNoteLayers) const
{
    auto* root = new juce::DynamicObject();
    // rootVar holds a reference to the object from here on, so the raw pointer is only used while
    // rootVar is alive.
    juce::var rootVar (root);

    root->setProperty (activeSectionIndexKey, activeSectionIndex);
    root->setProperty (sectionPlaybackModeKey, playbackModeToJsonWord (playbackMode));

    juce::Array<juce::var> sectionArray;
    sectionArray.ensureStorageAllocated ((int) sections.size());

    for (const auto& section : sections)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty (nameKey, section.name);
        // A repeat count of 1 is left out because the reader treats a missing one as 1, so both
        // forms read back the same.
        if (section.repeatCount != 1)
            object->setProperty (repeatCountKey, section.repeatCount);
        object->setProperty (speedKey, Kadro::Limits::clampSpeedIndex (section.speed));
        object->setProperty (humanizeKey, sectionUnitValueToPercent (section.humanize));
        object->setProperty (driftKey, sectionUnitValueToPercent (section.drift));
        object->setProperty (chaosKey, sectionUnitValueToPercent (section.chaos));
        object->setProperty (sequenceKey, patternsToJson (section.sequence, withNoteLayers));
        sectionArray.add (juce::var (object));
    }

    root->setProperty (sectionsKey, sectionArray);
    return Kadro::JsonText::toMultiLine (rootVar);
}

bool SectionedProject::fromJsonString (const juce::String& jsonText, juce::String& errorText)
{
    juce::var root;
    if (! parseRootObject (jsonText, root, errorText))
        return false;

    // A missing mode means loop; only a present value is checked against the two words.
    int newPlaybackMode = loopSectionMode;
    const auto& modeValue = root.getProperty (sectionPlaybackModeKey, {});
    if (! modeValue.isVoid())
    {
        // Only the two exact words count; a number or a differently spelled
        // word is refused rather than guessed.
        const auto word = modeValue.isString() ? modeValue.toString() : juce::String();
        if (modeValue.isString() && word == loopSectionWord)
            newPlaybackMode = loopSectionMode;
        else if (modeValue.isString() && word == advanceSectionsWord)
            newPlaybackMode = advanceSectionsMode;
        else
        {
            errorText = "Unknown sectionPlaybackMode.";
            return false;
        }
    }

    const auto* sectionArray = root.getProperty (sectionsKey, {}).getArray();
    if (sectionArray == nullptr)
    {
        errorText = "Missing or invalid 'sections' array.";
        return false;
    }

    // Built aside and swapped in only when every section has been read, so a
    // failed read leaves the project untouched.
    std::vector<ProjectSection> newSections;
    newSections.reserve ((size_t) sectionArray->size());

    // The first bad section ends the read with its sentence, and the sections and the playback
    // mode both stay as they were.
    for (int i = 0; i < sectionArray->size(); ++i)
    {
        ProjectSection section;
        if (! readSection (sectionArray->getReference (i), i, section, errorText))
            return false;
        newSections.push_back (std::move (section));
    }

    sections = std::move (newSections);
    playbackMode = newPlaybackMode;

    const auto& indexValue = root.getProperty (activeSectionIndexKey, {});
    // The index is read only after the sections are in place so that normalize can clamp it to the
    // new count; with 3 sections, 40 becomes 2 and -5 becomes 0.
    activeSectionIndex = indexValue.isVoid() ? 0 : toSaturatedInt (indexValue);

    normalize();
    return true;
}

void SectionedProject::normalize()
{
    // An empty "sections" array is accepted and gains a default "Section 1", so the project always
    // has at least one section and the index clamp below has a valid range.
    if (sections.empty())
        sections.push_back (makeDefaultSection ("Section 1"));

    activeSectionIndex = juce::jlimit (0, (int) sections.size() - 1, activeSectionIndex);

    for (size_t i = 0; i < sections.size(); ++i)
    {
        auto& section = sections[i];

        // Only the first section's name is checked; "Init", after trimming, is renamed "Section
        // 1".
        if (i == 0 && section.name.trim() == "Init")
            section.name = "Section 1";

        section.repeatCount = Kadro::Limits::clampRepeatCount (section.repeatCount);
        for (auto& pattern : section.sequence)
            pattern.repeatCount = Kadro::Limits::clampRepeatCount (pattern.repeatCount);

        section.speed = Kadro::Limits::clampSpeedIndex (section.speed);
        section.humanize = clampUnit (section.humanize);
        section.drift = clampUnit (section.drift);
        section.chaos = clampUnit (section.chaos);
    }
}

//==============================================================================
juce::String checkProjectTextSize (const juce::String& jsonText)
{
    // The size is measured in UTF-8 bytes, not characters, so multi-byte text reaches the limit
    // sooner.
    if (static_cast<long long> (jsonText.getNumBytesAsUTF8()) > Kadro::Limits::maxProjectTextBytes)
        return "JSON text exceeds the 4 MB limit.";
    return {};
}

juce::String checkProjectSectionCount (const juce::var& root)
{
    const auto* sectionArray = root.getProperty (sectionsKey, {}).getArray();
    // A missing or non-array "sections" passes this check; only an array with too many sections is
    // reported, and other faults are left to the reader.
    if (sectionArray != nullptr && sectionArray->size() > Kadro::Limits::maxSections)
        return "A project holds at most 32 sections.";
    return {};
}

//==============================================================================
juce::String SongChain::toJsonString (bool withNoteLayers) const
{
    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty (sequenceKey, patternsToJson (sequence, withNoteLayers));
    return Kadro::JsonText::toMultiLine (rootVar);
}

bool SongChain::fromJsonString (const juce::String& jsonText, juce::String& errorText)
{
    juce::var root;
    if (! parseRootObject (jsonText, root, errorText))
        return false;

    const auto* elements = root.getProperty (sequenceKey, {}).getArray();
    if (elements == nullptr)
    {
        errorText = "Missing or invalid 'sequence' array.";
        return false;
    }

    std::vector<Kadro::PatternData> newSequence;
    // The chain is read with the same 16-element cap and per-pattern checks as a section, and a
    // failure leaves the current sequence unchanged.
    if (! readPatternList (*elements, "Sequence array must contain full pattern objects.", newSequence, errorText))
        return false;

    sequence = std::move (newSequence);
    return true;
}
} // namespace SongMode
