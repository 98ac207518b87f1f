/*
 * Tests the song-mode model: reading and writing sectioned projects and single chains as JSON
 * text, the size and section-count limits, percent conversion, section length in beats, and
 * normalize. Small string builders put together JSON documents around one known valid pattern, so
 * each table row changes only the thing it names. The reader table runs every case against a copy
 * of a fixture project that differs from anything a case reads. This shows that a failed read
 * leaves its target untouched and that a successful read leaves the error string untouched. Writer
 * tests parse the output back with JsonText::parse to check key order and values, and round-trip
 * tests feed it back through fromJsonString.
 */
#include "model/JsonText.h"
#include "model/SongMode.h"
#include "model/Limits.h"
#include "tests/support/LargestProject.h"
#include "tests/support/TestBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace
{
using SongMode::ProjectSection;
using SongMode::SectionedProject;
using SongMode::SongChain;
using Kadro::Instrument;

// The base pattern every builder repeats, with a name and a single BD row, so a case only breaks
// what it adds.
const std::string validPattern = R"({"name":"P","instruments":{"BD":"x...x...x...x..."}})";

std::string patternWithRepeat (const std::string& repeat)
{
    // The repeat value is spliced in as raw JSON text, so callers pass 2.5, "\"2\"" or true to
    // produce a number, a string or a bool.
    return R"({"name":"P","repeatCount":)" + repeat + R"(,"instruments":{"BD":"x...x...x...x..."}})";
}

// A section object with the given extra members (each ending in a comma) and
// a sequence of one valid pattern.
std::string section (const std::string& members = {}, const std::string& sequence = "[" + validPattern + "]")
{
    // Members go in before "sequence" with no comma added, so each must carry its own trailing
    // comma for the result to parse. Passing a sequence such as "7" or "{}" builds a section whose
    // sequence has the wrong type.
    return "{" + members + R"("sequence":)" + sequence + "}";
}

// Root members are spliced in before "sections" in the same way, and an empty sections argument
// gives "sections":[].
std::string project (const std::string& sections, const std::string& rootMembers = {})
{
    return "{" + rootMembers + R"("sections":[)" + sections + "]}";
}

// Builds an array of count copies of validPattern in which the element at the 0-based brokenIndex
// is the string "broken" instead of an object. With the default -1 no element is replaced, so
// patternList (20, 16) breaks the 17th entry and patternList (20, 15) breaks the 16th.
std::string patternList (int count, int brokenIndex = -1)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i)
    {
        // The comma goes only between elements, so the array never ends in a trailing comma.
        if (i > 0)
            list += ",";
        list += i == brokenIndex ? std::string ("\"broken\"") : validPattern;
    }
    return list + "]";
}

// A pattern with every kind of content a chain slot keeps: ratchets,
// chances, note layers and a mapping.
KadroTest::PatternBuilder richPattern (const std::string& name, int repeatCount = 1)
{
    // Each builder call returns the builder, so the chances and notes are added only to BD, on top
    // of the two rows and the repeat count given here.
    return KadroTest::makePattern (name, { { Instrument::BD, "x...x...x...x..." }, { Instrument::CH, "g.x.g.x.[xgx].3.g.x." } },
                                   repeatCount)
        .chances (Instrument::BD, std::vector<int> (16, 50))
        .notes (Instrument::BD, { 36, 35 }, 36);
}

// A project that is different from anything the table reads, so a failed
// read that touched it would show.
SectionedProject makeFixtureProject()
{
    SectionedProject fixture;
    auto first = SongMode::makeDefaultSection ("Verse");
    first.speed = 3;
    first.humanize = 0.25f;
    first.repeatCount = 2;
    first.sequence = { richPattern ("A", 3), richPattern ("B") };
    auto second = SongMode::makeDefaultSection ("Chorus");
    second.chaos = 1.0f;
    fixture.sections = { first, second };
    // Index 1 and advance mode differ from what the reader falls back to, so a success case that
    // expects index 0 or loop mode proves the read replaced them.
    fixture.activeSectionIndex = 1;
    fixture.playbackMode = SongMode::advanceSectionsMode;
    return fixture;
}

// One row of the reader table: a label for SCOPED_TRACE, the input text, the expected error, and a
// check that runs only on success.
struct ReadCase
{
    const char* label;
    std::string json;
    const char* error; // nullptr: the read succeeds
    // Left empty on failure rows, and the test skips an empty check.
    std::function<void (const SectionedProject&)> check;
};

// These exact strings are compared with the reader's error output, so rewording the message breaks
// every repeat row that uses them.
const char* const sectionRepeatError = "Section repeatCount must be an integer from 1 to 8.";
const char* const patternRepeatError = "Pattern repeatCount must be an integer from 1 to 8.";

std::vector<ReadCase> projectReadCases()
{
    return {
        // Failures: each message; the project must stay as it was.
        { "syntax error", "{\"sections\": [", "Invalid JSON syntax.", {} },
        { "empty text", "", "Invalid JSON syntax.", {} },
        { "bare null", "null", "Invalid JSON syntax.", {} },
        { "root array", "[]", "Root JSON must be an object.", {} },
        { "root number", "5", "Root JSON must be an object.", {} },
        { "mode capitalised", project (section(), R"("sectionPlaybackMode":"LoopSection",)"), "Unknown sectionPlaybackMode.", {} },
        { "mode as number", project (section(), R"("sectionPlaybackMode":1,)"), "Unknown sectionPlaybackMode.", {} },
        { "sections missing", "{}", "Missing or invalid 'sections' array.", {} },
        { "sections an object", R"({"sections":{}})", "Missing or invalid 'sections' array.", {} },
        { "section not an object", project ("5"), "Sections array must contain objects.", {} },
        { "section repeat 2.5", project (section (R"("repeatCount":2.5,)")), sectionRepeatError, {} },
        { "section repeat string", project (section (R"("repeatCount":"2",)")), sectionRepeatError, {} },
        { "section repeat bool", project (section (R"("repeatCount":true,)")), sectionRepeatError, {} },
        { "section repeat 0", project (section (R"("repeatCount":0,)")), sectionRepeatError, {} },
        { "section repeat 9", project (section (R"("repeatCount":9,)")), sectionRepeatError, {} },
        { "sequence missing", project (R"({"name":"A"})"), "Section sequence must be an array.", {} },
        { "sequence an object", project (section ({}, "{}")), "Section sequence must be an array.", {} },
        { "pattern not an object", project (section ({}, "[1]")), "Section sequence must contain pattern objects.", {} },
        { "pattern repeat 2.5", project (section ({}, "[" + patternWithRepeat ("2.5") + "]")), patternRepeatError, {} },
        { "pattern repeat string", project (section ({}, "[" + patternWithRepeat ("\"2\"") + "]")), patternRepeatError, {} },
        { "pattern repeat bool", project (section ({}, "[" + patternWithRepeat ("true") + "]")), patternRepeatError, {} },
        { "pattern repeat 0", project (section ({}, "[" + patternWithRepeat ("0") + "]")), patternRepeatError, {} },
        { "pattern repeat 9", project (section ({}, "[" + patternWithRepeat ("9") + "]")), patternRepeatError, {} },
        { "bad chance value",
          project (section ({}, R"([{"name":"P","instruments":{"BD":"x..............."},"probabilities":{"BD":[52,100,100,100,100,100,100,100,100,100,100,100,100,100,100,100]}}])")),
          "Chance must be an integer from 0 to 100 in steps of 5.", {} },
        { "chance under legacy key",
          project (section ({}, R"([{"name":"P","instruments":{"CL":"x..............."},"probabilities":{"CL":[]}}])")),
          "probabilities must name an existing canonical instrument row.", {} },
        { "second section broken after a good one", project (section() + "," + section ({}, "7")),
          "Section sequence must be an array.", {} },

        // Successes.
        { "empty sections normalise to one", project (""), nullptr, [] (const SectionedProject& p) {
              // An empty sections array is not an error: the reader puts in one default section
              // named by its position.
              ASSERT_EQ (p.sections.size(), 1u);
              EXPECT_EQ (p.sections[0], SongMode::makeDefaultSection ("Section 1"));
              // Index 0 and loop mode replace the fixture's 1 and advance mode, so the read
              // overwrites the whole project rather than merging into it.
              EXPECT_EQ (p.activeSectionIndex, 0);
              EXPECT_EQ (p.playbackMode, SongMode::loopSectionMode);
          } },
        { "missing mode loops, defaults apply", project (R"({"sequence":[]})"), nullptr, [] (const SectionedProject& p) {
              EXPECT_EQ (p.playbackMode, SongMode::loopSectionMode);
              const auto& s = p.sections.at (0);
              EXPECT_EQ (s.name, "Section 1");
              // A section holding only an empty sequence takes these values: speed 2, one repeat,
              // humanize 0.
              EXPECT_EQ (s.speed, 2);
              EXPECT_EQ (s.repeatCount, 1);
              EXPECT_EQ (s.humanize, 0.0f);
              EXPECT_TRUE (s.sequence.empty());
          } },
        { "advance mode", project (section(), R"("sectionPlaybackMode":"advanceSections",)"), nullptr,
          [] (const SectionedProject& p) { EXPECT_EQ (p.playbackMode, SongMode::advanceSectionsMode); } },
        { "repeat counts 2.0 are integers", project (section (R"("repeatCount":2.0,)", "[" + patternWithRepeat ("3.0") + "]")), nullptr,
          [] (const SectionedProject& p) {
              // 2.0 and 3.0 are whole numbers, so they pass the integer check that rejects 2.5,
              // and they are stored as 2 and 3.
              EXPECT_EQ (p.sections.at (0).repeatCount, 2);
              EXPECT_EQ (p.sections.at (0).sequence.at (0).repeatCount, 3);
          } },
        { "20 patterns keep 16, a broken 17th is not looked at", project (section ({}, patternList (20, 16))), nullptr,
          [] (const SectionedProject& p) { EXPECT_EQ (p.sections.at (0).sequence.size(), 16u); } },
        { "broken 16th pattern is looked at", project (section ({}, patternList (20, 15))),
          "Section sequence must contain pattern objects.", {} },
        { "first section Init renamed, second kept",
          project (section (R"("name":"  Init  ",)") + "," + section (R"("name":"Init",)")), nullptr,
          [] (const SectionedProject& p) {
              // Trimming happens before the Init check: "  Init  " trims to Init and, because it
              // is the first section, takes the positional name Section 1.
              EXPECT_EQ (p.sections.at (0).name, "Section 1");
              EXPECT_EQ (p.sections.at (1).name, "Init");
          } },
        { "names trimmed; blank and missing names numbered by position",
          project (section (R"("name":"  Verse ",)") + "," + section (R"("name":"   ",)") + "," + section()), nullptr,
          [] (const SectionedProject& p) {
              // Numbering follows the 1-based position in the array, not a count of blank names:
              // the blank second section becomes Section 2 and the nameless third becomes Section
              // 3.
              EXPECT_EQ (p.sections.at (0).name, "Verse");
              EXPECT_EQ (p.sections.at (1).name, "Section 2");
              EXPECT_EQ (p.sections.at (2).name, "Section 3");
          } },
        { "active index 7 of 3 gives 2", project (section() + "," + section() + "," + section(), R"("activeSectionIndex":7,)"), nullptr,
          [] (const SectionedProject& p) { EXPECT_EQ (p.activeSectionIndex, 2); } },
        { "active index -1 gives 0", project (section() + "," + section(), R"("activeSectionIndex":-1,)"), nullptr,
          [] (const SectionedProject& p) { EXPECT_EQ (p.activeSectionIndex, 0); } },
        { "active index 1.7 gives 1", project (section() + "," + section() + "," + section(), R"("activeSectionIndex":1.7,)"), nullptr,
          [] (const SectionedProject& p) { EXPECT_EQ (p.activeSectionIndex, 1); } },
        { "active index string 2 gives 2", project (section() + "," + section() + "," + section(), R"("activeSectionIndex":"2",)"), nullptr,
          [] (const SectionedProject& p) { EXPECT_EQ (p.activeSectionIndex, 2); } },
        { "active index beyond int range saturates", project (section() + "," + section(), R"("activeSectionIndex":1e300,)"), nullptr,
          [] (const SectionedProject& p) { EXPECT_EQ (p.activeSectionIndex, 1); } },
        { "speeds round and clamp",
          project (section (R"("speed":9,)") + "," + section (R"("speed":2.5,)") + "," + section (R"("speed":-3,)") + ","
                   + section (R"("speed":"3",)")),
          nullptr, [] (const SectionedProject& p) {
              // The range is 0 to 4: 9 clamps to 4, 2.5 rounds to 3 and -3 clamps to 0. The string
              // "3" is read as 3, unlike repeatCount, where any string fails the read.
              EXPECT_EQ (p.sections.at (0).speed, 4);
              EXPECT_EQ (p.sections.at (1).speed, 3);
              EXPECT_EQ (p.sections.at (2).speed, 0);
              EXPECT_EQ (p.sections.at (3).speed, 3);
          } },
        { "infinite speeds clamp to the ends of the range",
          project (section (R"("speed":1e400,)") + "," + section (R"("speed":-1e400,)")), nullptr,
          [] (const SectionedProject& p) {
              // The literals 1e400 and -1e400 lie beyond double range, yet the read still succeeds
              // and lands on the ends of 0 to 4.
              EXPECT_EQ (p.sections.at (0).speed, 4);
              EXPECT_EQ (p.sections.at (1).speed, 0);
          } },
        { "infinite controls clamp to the ends of the range",
          project (section (R"("humanize":1e400,"drift":-1e400,"chaos":1e400,)")), nullptr,
          [] (const SectionedProject& p) {
              // The controls clamp to 0 to 1 in the same way, with no error.
              EXPECT_EQ (p.sections.at (0).humanize, 1.0f);
              EXPECT_EQ (p.sections.at (0).drift, 0.0f);
              EXPECT_EQ (p.sections.at (0).chaos, 1.0f);
          } },
        { "controls are percentages, clamped",
          project (section (R"("humanize":100,"drift":0.5,"chaos":150,)") + "," + section (R"("humanize":-5,"drift":25,"chaos":1e300,)")),
          nullptr, [] (const SectionedProject& p) {
              // Controls are read as percentages and divided by 100: 100 gives 1.0, 0.5 gives
              // 0.005 and 25 gives 0.25. Values of 150 and 1e300 clamp to 1.0, and -5 clamps to
              // 0.0.
              EXPECT_EQ (p.sections.at (0).humanize, 1.0f);
              EXPECT_FLOAT_EQ (p.sections.at (0).drift, 0.005f);
              EXPECT_EQ (p.sections.at (0).chaos, 1.0f);
              EXPECT_EQ (p.sections.at (1).humanize, 0.0f);
              EXPECT_FLOAT_EQ (p.sections.at (1).drift, 0.25f);
              EXPECT_EQ (p.sections.at (1).chaos, 1.0f);
          } },
        { "unknown keys ignored at every level",
          project (section (R"("colour":"red",)", R"([{"name":"P","instruments":{"BD":"x..............."},"extra":1}])"),
                   R"("version":3,)"),
          nullptr, [] (const SectionedProject& p) {
              // The extra pattern key and the section and root keys change nothing: the single
              // pattern is read with its name.
              ASSERT_EQ (p.sections.at (0).sequence.size(), 1u);
              EXPECT_EQ (p.sections.at (0).sequence[0].name, "P");
          } },
    };
}

TEST (SongModeProjectReader, DocumentsGiveTheirOutcomes)
{
    // Each case builds its own fixture and target, so no earlier case can shift the baseline.
    for (const auto& c : projectReadCases())
    {
        SCOPED_TRACE (c.label);

        const auto before = makeFixtureProject();
        auto target = before;
        // A sentinel value: the reader may write error only on failure, and success rows check
        // that it still reads "untouched".
        juce::String error = "untouched";

        // fromUTF8 makes any non-ASCII bytes in a case decode as UTF-8 rather than in the default
        // narrow encoding.
        const bool ok = target.fromJsonString (juce::String::fromUTF8 (c.json.c_str()), error);

        if (c.error == nullptr)
        {
            EXPECT_TRUE (ok) << error;
            EXPECT_EQ (error, "untouched");
            if (c.check)
                c.check (target);
        }
        else
        {
            EXPECT_FALSE (ok);
            EXPECT_EQ (error, c.error);
            // Whole-project equality, so any field a failed read wrote before it stopped would
            // show here.
            EXPECT_EQ (target, before) << "a failed read must leave the project unchanged";
        }
    }
}

// The limits a project text must keep to be taken in whole: its size, checked
// before parsing, and its section count, checked before any section is read.
// The project's own text at the largest the portable form allows passes.
TEST (SongModeProjectLimits, SizeAndSectionCount)
{
    // Builds a root whose sections array holds count sections, each with an empty sequence.
    const auto sections = [] (int count)
    {
        juce::String text ("{\"sections\": [");
        for (int i = 0; i < count; ++i)
            text << (i == 0 ? "" : ",\n") << "{\"sequence\": []}";
        return text + "]}";
    };
    // Parses the text and records a test failure if it is not valid JSON, then returns whatever
    // root holds.
    const auto rootOf = [] (const juce::String& text)
    {
        juce::var root;
        EXPECT_TRUE (Kadro::JsonText::parse (text, root));
        return root;
    };
    const juce::String tooManySections = "A project holds at most 32 sections.";
    const juce::String tooLarge = "JSON text exceeds the 4 MB limit.";

    // An empty string means the check passed; any other value is the message the reader reports.
    EXPECT_EQ (SongMode::checkProjectSectionCount (rootOf (sections (1))), "");
    EXPECT_EQ (SongMode::checkProjectSectionCount (rootOf (sections (Kadro::Limits::maxSections))), "");
    EXPECT_EQ (SongMode::checkProjectSectionCount (rootOf (sections (Kadro::Limits::maxSections + 1))), tooManySections);
    EXPECT_EQ (SongMode::checkProjectSectionCount (rootOf (sections (10000))), tooManySections);
    // A sections value that is not an array passes the count check and is left for the reader's
    // "Missing or invalid" message.
    EXPECT_EQ (SongMode::checkProjectSectionCount (rootOf (R"({"sections": {}})")), "") << "the reader gives its own message";

    // Measured in bytes of UTF-8: a two-byte character counts twice.
    const auto limit = (int) Kadro::Limits::maxProjectTextBytes;
    // Exactly limit bytes passes and one more fails, so the limit is inclusive.
    EXPECT_EQ (SongMode::checkProjectTextSize (juce::String::repeatedString (" ", limit)), "");
    EXPECT_EQ (SongMode::checkProjectTextSize (juce::String::repeatedString (" ", limit + 1)), tooLarge);
    // Half the limit in two-byte characters fills it by byte count while being only half as many
    // characters, so a check that counted characters would also pass the next line.
    EXPECT_EQ (SongMode::checkProjectTextSize (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), limit / 2)), "");
    EXPECT_EQ (SongMode::checkProjectTextSize (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), limit / 2) + " "),
               tooLarge);

    const auto largest = KadroTest::makeLargestPortableProject();
    // Both writer forms of the largest portable project, with and without note layers, must stay
    // within both limits.
    for (const bool withNoteLayers : { false, true })
    {
        const auto text = largest.toJsonString (withNoteLayers);
        EXPECT_EQ (SongMode::checkProjectTextSize (text), "");
        EXPECT_EQ (SongMode::checkProjectSectionCount (rootOf (text)), "");
    }
}

TEST (SongModeProjectWriter, WritesKeysInOrderAndOmitsRepeatCountOne)
{
    SectionedProject p;
    auto first = SongMode::makeDefaultSection ("  Spaced  ");
    // The stored 7 is kept in memory and written as 4, the top of the range.
    first.speed = 7; // clamped on writing only
    // Written as percentages via sectionUnitValueToPercent: 0.004 rounds to 0, 0.005 to 1, and 1.0
    // to 100.
    first.humanize = 0.004f;
    first.drift = 0.005f;
    first.chaos = 1.0f;
    auto second = SongMode::makeDefaultSection ("Two");
    second.repeatCount = 3;
    p.sections = { first, second };
    p.activeSectionIndex = 5; // written as stored
    p.playbackMode = 7;       // anything but 1 is loop

    juce::var json;
    ASSERT_TRUE (Kadro::JsonText::parse (p.toJsonString (false), json));

    auto* root = json.getDynamicObject();
    ASSERT_NE (root, nullptr);
    const auto& props = root->getProperties();
    // Exactly three root keys, checked in order, so the writer's key order is part of the format
    // under test.
    ASSERT_EQ (props.size(), 3);
    EXPECT_EQ (props.getName (0).toString(), "activeSectionIndex");
    EXPECT_EQ (props.getName (1).toString(), "sectionPlaybackMode");
    EXPECT_EQ (props.getName (2).toString(), "sections");
    EXPECT_EQ (json["activeSectionIndex"], juce::var (5));
    EXPECT_EQ (json["sectionPlaybackMode"].toString(), "loopSection");

    const auto s0 = json["sections"][0];
    juce::StringArray keys;
    for (const auto& prop : s0.getDynamicObject()->getProperties())
        keys.add (prop.name.toString());
    // repeatCount is absent here because this section's count is 1.
    EXPECT_EQ (keys.joinIntoString (","), "name,speed,humanize,drift,chaos,sequence");
    EXPECT_EQ (s0["name"].toString(), "  Spaced  ");
    EXPECT_EQ (s0["speed"], juce::var (4));
    EXPECT_EQ (s0["humanize"], juce::var (0));
    EXPECT_EQ (s0["drift"], juce::var (1));
    EXPECT_EQ (s0["chaos"], juce::var (100));
    // The percent is written as an integer, not as a double.
    EXPECT_TRUE (s0["humanize"].isInt());

    const auto s1 = json["sections"][1];
    EXPECT_EQ (s1["repeatCount"], juce::var (3));
    // When present, repeatCount comes second, right after name.
    EXPECT_EQ (s1.getDynamicObject()->getProperties().getName (1).toString(), "repeatCount");

    // The same project is written again with only the mode changed, to show the other mode string.
    p.playbackMode = SongMode::advanceSectionsMode;
    ASSERT_TRUE (Kadro::JsonText::parse (p.toJsonString (false), json));
    EXPECT_EQ (json["sectionPlaybackMode"].toString(), "advanceSections");
}

TEST (SongModeProjectWriter, NoteLayersFollowTheFlag)
{
    SectionedProject p = makeFixtureProject();

    EXPECT_TRUE (p.toJsonString (true).contains ("\"note_layers\""));
    EXPECT_FALSE (p.toJsonString (false).contains ("\"note_layers\""));
    // With the flag off, note_layers is dropped but note_mappings is still written.
    EXPECT_TRUE (p.toJsonString (false).contains ("\"note_mappings\""));
}

TEST (SongModeProjectWriter, WriteThenReadRoundTrips)
{
    // Controls chosen as whole percentages, so the round trip is exact.
    auto original = makeFixtureProject();
    // 0.13 and 0.5 are whole percentages (13 and 50), so dividing by 100 on reading gives back the
    // same floats.
    original.sections[0].humanize = 0.13f;
    original.sections[1].drift = 0.5f;

    SectionedProject read;
    juce::String error;
    ASSERT_TRUE (read.fromJsonString (original.toJsonString (true), error)) << error;
    // With note layers written, the whole project compares equal after reading, including the rich
    // patterns in both sections.
    EXPECT_EQ (read, original);

    // Without note layers each pattern keeps its mapping and gets a layer of
    // that one note back, as the pattern reader does.
    ASSERT_TRUE (read.fromJsonString (original.toJsonString (false), error)) << error;
    // Only the mapping is compared, since without note layers the layers read back are rebuilt
    // from the mapping.
    EXPECT_EQ (read.sections[0].sequence[0].noteMappings, original.sections[0].sequence[0].noteMappings);
}

TEST (SongModeProjectWriter, EveryWholePercentSurvivesReadAndWrite)
{
    for (int percent = 0; percent <= 100; ++percent)
    {
        SectionedProject p;
        juce::String error;
        const auto json = project (section (R"("humanize":)" + std::to_string (percent) + ","));
        ASSERT_TRUE (p.fromJsonString (juce::String (json), error)) << error;
        // Each whole percent p is stored as p / 100 and must convert back to exactly p, so
        // rounding never loses a step across 0 to 100.
        EXPECT_EQ (SongMode::sectionUnitValueToPercent (p.sections[0].humanize), percent);
    }
}

TEST (SongModePercent, ConvertsUnitValues)
{
    // Values round to the nearest percent and clamp to 0 to 100: 0.005 gives 1 and 0.125 gives 13.
    // NaN gives 0, and the infinities go to the nearest end.
    const struct { float value; int percent; } cases[] = {
        { -0.1f, 0 }, { 0.0f, 0 }, { 0.004f, 0 }, { 0.005f, 1 }, { 0.125f, 13 }, { 0.5f, 50 },
        { 0.994f, 99 }, { 0.995f, 100 }, { 1.0f, 100 }, { 1.5f, 100 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 100 },
        { -std::numeric_limits<float>::infinity(), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SongMode::sectionUnitValueToPercent (c.value), c.percent) << "value " << c.value;
}

TEST (SongModeSectionLength, CountsPassesTimesRepeats)
{
    auto empty = SongMode::makeDefaultSection ("E");
    empty.repeatCount = 2;
    // An empty sequence still counts as one 4-beat pass per repeat: 2 × 4 = 8.
    EXPECT_DOUBLE_EQ (SongMode::getSectionLengthBeats (empty), 8.0);

    auto twoPatterns = SongMode::makeDefaultSection ("T");
    twoPatterns.sequence = { richPattern ("A", 2), richPattern ("B", 3) };
    twoPatterns.repeatCount = 2;
    // Each pattern pass is 4 beats: (2 + 3) passes × 2 repeats × 4 = 40.
    EXPECT_DOUBLE_EQ (SongMode::getSectionLengthBeats (twoPatterns), 40.0);

    // Out-of-range counts are clamped: 0 counts as 1, 12 as 8.
    auto clamped = SongMode::makeDefaultSection ("C");
    clamped.sequence = { richPattern ("A", 0), richPattern ("B", 12) };
    clamped.repeatCount = 12;
    // The section count of 12 also clamps to 8: (1 + 8) × 8 × 4 = 288.
    EXPECT_DOUBLE_EQ (SongMode::getSectionLengthBeats (clamped), (1 + 8) * 8 * 4.0);
}

TEST (SongModeNormalize, RepairsEveryInvariant)
{
    SectionedProject empty;
    empty.activeSectionIndex = 4;
    empty.normalize();
    ASSERT_EQ (empty.sections.size(), 1u);
    // A project with no sections gains one default section, and the out-of-range index 4 falls to
    // 0.
    EXPECT_EQ (empty.sections[0], SongMode::makeDefaultSection ("Section 1"));
    EXPECT_EQ (empty.activeSectionIndex, 0);

    SectionedProject p;
    auto first = SongMode::makeDefaultSection (" Init\t");
    first.repeatCount = 0;
    first.speed = -2;
    first.humanize = -1.0f;
    first.drift = 2.0f;
    first.chaos = std::numeric_limits<float>::quiet_NaN();
    first.sequence = { richPattern ("A", 0), richPattern ("B", 12) };
    auto second = SongMode::makeDefaultSection ("Init");
    second.repeatCount = 20;
    second.speed = 9;
    p.sections = { first, second };
    p.activeSectionIndex = -3;
    p.playbackMode = 5;

    p.normalize();

    EXPECT_EQ (p.activeSectionIndex, 0);
    EXPECT_EQ (p.playbackMode, 5) << "the mode is left alone";
    // " Init\t" trims to Init and, in the first position, is renamed by position, as the reader
    // does.
    EXPECT_EQ (p.sections[0].name, "Section 1");
    EXPECT_EQ (p.sections[0].repeatCount, 1);
    EXPECT_EQ (p.sections[0].speed, 0);
    EXPECT_EQ (p.sections[0].humanize, 0.0f);
    // Drift 2.0 clamps to 1.0, and the NaN chaos becomes 0.0 rather than staying NaN.
    EXPECT_EQ (p.sections[0].drift, 1.0f);
    EXPECT_EQ (p.sections[0].chaos, 0.0f);
    EXPECT_EQ (p.sections[0].sequence[0].repeatCount, 1);
    EXPECT_EQ (p.sections[0].sequence[1].repeatCount, 8);
    // The second section keeps Init, and its counts clamp to 8 repeats and speed 4.
    EXPECT_EQ (p.sections[1].name, "Init");
    EXPECT_EQ (p.sections[1].repeatCount, 8);
    EXPECT_EQ (p.sections[1].speed, 4);
}

TEST (SongModeChainReader, DocumentsGiveTheirOutcomes)
{
    const struct
    {
        const char* label;
        std::string json;
        const char* error;
        // Checked only on success rows; failure rows compare the whole chain instead.
        size_t expectedLength;
    } cases[] = {
        { "syntax error", "{", "Invalid JSON syntax.", 0 },
        { "root string", "\"x\"", "Root JSON must be an object.", 0 },
        { "sequence missing", "{}", "Missing or invalid 'sequence' array.", 0 },
        { "sequence an object", R"({"sequence":{}})", "Missing or invalid 'sequence' array.", 0 },
        { "element not an object", R"({"sequence":[)" + validPattern + R"(,3]})", "Sequence array must contain full pattern objects.", 0 },
        { "pattern repeat 9", R"({"sequence":[)" + patternWithRepeat ("9") + "]}", patternRepeatError, 0 },
        { "bad chance", R"({"sequence":[{"name":"P","instruments":{"BD":"x..............."},"probabilities":{"BD":[100]}}]})",
          "probabilities must contain one percentage per step.", 0 },
        { "empty sequence empties the chain", R"({"sequence":[]})", nullptr, 0 },
        { "20 patterns keep 16, broken 17th ignored", R"({"sequence":)" + patternList (20, 16) + "}", nullptr, 16 },
        { "repeat 2.0 accepted", R"({"sequence":[)" + patternWithRepeat ("2.0") + "]}", nullptr, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SongChain before;
        // The baseline holds one pattern, so "empty sequence empties the chain" shows that a
        // successful read replaces it with none.
        before.sequence = { richPattern ("Keep", 2) };
        auto chain = before;
        juce::String error = "untouched";

        const bool ok = chain.fromJsonString (juce::String (c.json), error);

        if (c.error == nullptr)
        {
            EXPECT_TRUE (ok) << error;
            EXPECT_EQ (error, "untouched");
            EXPECT_EQ (chain.sequence.size(), c.expectedLength);
        }
        else
        {
            EXPECT_FALSE (ok);
            EXPECT_EQ (error, c.error);
            // A failed chain read must leave the chain equal to its baseline, as the project
            // reader does.
            EXPECT_EQ (chain, before);
        }
    }
}

TEST (SongModeChainWriter, WriteThenReadRoundTrips)
{
    SongChain chain;
    chain.sequence = { richPattern ("A", 4), richPattern ("B") };

    SongChain read;
    juce::String error;
    // With note layers written, every field of both rich patterns, including the repeat count of
    // 4, survives the round trip.
    ASSERT_TRUE (read.fromJsonString (chain.toJsonString (true), error)) << error;
    EXPECT_EQ (read, chain);
}
} // namespace
