/*
 * Tests how PatternData is read from JSON, validated and written back, along with the repeat-count
 * reader and equality. In the cases shown, reading never fails: bad values are dropped or replaced
 * by defaults. validateProbabilities and validateProbabilityTree return a juce::Result whose
 * message names the first failing rule. Text goes through parseJson into a var, then through
 * fromJson or the static validators. written renders toJson on one line, so key order and
 * omissions are compared as exact strings, and the round-trip test requires that what toJson
 * writes reads back to an equal PatternData.
 */
#include "model/JsonText.h"
#include "model/PatternData.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Kadro;

namespace
{
juce::var parseJson (const juce::String& text)
{
    // Parses text with the project's JSON reader; a failure is a non-fatal expectation that prints
    // the offending text.
    juce::var result;
    EXPECT_TRUE (JsonText::parse (text, result)) << text;
    return result;
}

PatternData read (const juce::String& text)
{
    // Turns text into PatternData in one step, so every read test goes through fromJson.
    return PatternData::fromJson (parseJson (text));
}

juce::String written (const PatternData& pattern, bool withNoteLayers = true)
{
    // Single-line output makes the whole document one string, so tests can compare key order,
    // spacing and escaping exactly. withNoteLayers decides whether note_layers is written.
    return JsonText::toSingleLine (pattern.toJson (withNoteLayers));
}

std::string dots (int count)
{
    // Builds count rest dots for expected merged rows; for example, dots (12) pads a four-step
    // text out to 16 steps.
    return std::string ((size_t) count, '.');
}

// Validator messages, compared by exact string equality with Result::getErrorMessage.
const char* const perStep = "probabilities must contain one percentage per step.";
const char* const canonicalRow = "probabilities must name an existing canonical instrument row.";
const char* const chanceRange = "Chance must be an integer from 0 to 100 in steps of 5.";
const char* const notAnObject = "probabilities must be an instrument object.";
} // namespace

TEST (PatternJsonRepeatCount, OnlyWholeNumbersFromOneToEightAreRead)
{
    struct Case
    {
        juce::var value;
        bool ok;
        int count;
    };

    // An array value, which must be refused as a count.
    juce::Array<juce::var> list { 3 };
    // Each case gives whether readRepeatCount accepts the value and the count it leaves. A void
    // value is accepted as 1. Whole numbers from 1 to 8 are accepted in int, int64 or double form
    // such as 3.0. Fractions, values out of range, strings, booleans, arrays, infinity and NaN are
    // refused and leave 1.
    const Case cases[] = {
        { juce::var(), true, 1 },
        { 1, true, 1 },
        { 3, true, 3 },
        { 8, true, 8 },
        { 3.0, true, 3 },
        { juce::int64 (5), true, 5 },
        { 2.5, false, 1 },
        { 0, false, 1 },
        { 9, false, 1 },
        { -1, false, 1 },
        { "3", false, 1 },
        { true, false, 1 },
        { list, false, 1 },
        { std::numeric_limits<double>::infinity(), false, 1 },
        { std::numeric_limits<double>::quiet_NaN(), false, 1 },
    };

    for (const auto& c : cases)
    {
        // Seeded with a value no case expects, so every case proves that out is written on both
        // acceptance and refusal.
        int out = 42;
        EXPECT_EQ (readRepeatCount (c.value, out), c.ok) << JsonText::toSingleLine (c.value);
        EXPECT_EQ (out, c.count) << JsonText::toSingleLine (c.value);
    }

    // The pattern reader never fails on a bad count: it keeps 1.
    EXPECT_EQ (read ("{\"repeatCount\": 3}").repeatCount, 3);
    for (const char* bad : { "2.5", "0", "9", "\"3\"" })
        EXPECT_EQ (read (juce::String ("{\"repeatCount\": ") + bad + "}").repeatCount, 1) << bad;
    // A missing key also gives 1.
    EXPECT_EQ (read ("{}").repeatCount, 1);
}

TEST (PatternJsonRepeatCount, WrittenOnlyWhenNotOneAndClamped)
{
    struct Case
    {
        int stored;
        juce::String expected;
    };

    // A count of 1 leaves the key out entirely. Other values are clamped into 1 to 8 before
    // writing, so 0 is written as 1 and 12 as 8. When present, repeatCount comes before name.
    const Case cases[] = {
        { 1, "{\"name\": \"\", \"instruments\": {}}" },
        { 3, "{\"repeatCount\": 3, \"name\": \"\", \"instruments\": {}}" },
        { 0, "{\"repeatCount\": 1, \"name\": \"\", \"instruments\": {}}" },
        { 12, "{\"repeatCount\": 8, \"name\": \"\", \"instruments\": {}}" },
    };

    for (const auto& c : cases)
    {
        PatternData pattern;
        pattern.repeatCount = c.stored;
        EXPECT_EQ (written (pattern), c.expected) << c.stored;
    }
}

TEST (PatternJsonRead, RowKeysTextsAndLegacyNotes)
{
    struct Case
    {
        const char* label;
        const char* json;
        std::map<Instrument, std::string> rows;
        std::map<Instrument, int> mappings;
    };

    // Spaces are stripped from row text but letter case is kept, and only exact canonical keys or
    // known legacy keys are read. A legacy key alone renames its row and records a note mapping;
    // for example, LT becomes D1 with note 41. When a legacy key and its canonical row both exist,
    // they merge step by step, keeping the louder step with its sub-hits and padding to at least
    // 16 steps: SN "a.g." merged with CL "g.a.x" gives "a.a.x" plus 11 dots. Several legacy keys
    // for one row leave the last key's note.
    const Case cases[] = {
        { "spaces are removed", R"({"instruments": {"BD": " a . . . x . . . "}})", { { Instrument::BD, "a...x..." } }, {} },
        { "text stored as written, not re-encoded", R"({"instruments": {"CH": "X.x.G"}})", { { Instrument::CH, "X.x.G" } }, {} },
        { "unknown and lower-case keys are ignored", R"({"instruments": {"bd": "x", "ZZ": "x", "BD ": "x", "SN": "a"}})",
          { { Instrument::SN, "a" } }, {} },
        { "legacy key alone keeps its text", R"({"instruments": {"LT": "x.x"}})", { { Instrument::D1, "x.x" } },
          { { Instrument::D1, 41 } } },
        { "legacy key merged with the canonical row", R"({"instruments": {"CL": "x...", "SN": "..x."}})",
          { { Instrument::SN, "x.x." + dots (12) } }, { { Instrument::SN, 39 } } },
        { "merge keeps the louder step", R"({"instruments": {"SN": "a.g.", "CL": "g.a.x"}})",
          { { Instrument::SN, "a.a.x" + dots (11) } }, { { Instrument::SN, 39 } } },
        { "merge takes the louder step's sub-hits", R"({"instruments": {"SN": "x3", "HC": "[aa]x"}})",
          { { Instrument::SN, "[aa]3" + dots (14) } }, { { Instrument::SN, 39 } } },
        { "merge keeps the longer step count", R"({"instruments": {"SN": "x", "CL": "....................x"}})",
          { { Instrument::SN, "x" + dots (19) + "x" } }, { { Instrument::SN, 39 } } },
        { "a later legacy key overwrites the note", R"({"instruments": {"CY": "x", "RS": "..x", "HT": "....x"}})",
          { { Instrument::D2, "x.x.x" + dots (11) } }, { { Instrument::D2, 37 } } },
        { "instruments that is not an object", R"({"instruments": ["x..."]})", {}, {} },
        { "a number as text", R"({"instruments": {"OH": 4}})", { { Instrument::OH, "4" } }, {} },
    };

    for (const auto& c : cases)
    {
        const auto pattern = read (c.json);
        EXPECT_EQ (pattern.instruments, c.rows) << c.label;
        EXPECT_EQ (pattern.noteMappings, c.mappings) << c.label;
    }
}

TEST (PatternJsonRead, NameSectionAndTags)
{
    // Name and section are kept as written, spaces included. Tags are trimmed, empty or blank tags
    // are dropped, numbers are turned into text, and exact repeats are removed, while a tag
    // differing only in case stays.
    const auto pattern = read (R"({"name": " Loose Name ", "section": "Techno",
                                   "tags": [" Kick ", "Kick", "", "  ", 5, "kick"]})");
    EXPECT_EQ (pattern.name, " Loose Name ");
    EXPECT_EQ (pattern.section, "Techno");
    EXPECT_EQ (pattern.tags, (std::vector<std::string> { "Kick", "5", "kick" }));

    // A numeric name becomes its text, and tags that are not an array are ignored.
    EXPECT_EQ (read (R"({"name": 12, "tags": "Kick"})").name, "12");
    EXPECT_TRUE (read (R"({"tags": "Kick"})").tags.empty());
    // An escaped non-ASCII character is decoded and stored as UTF-8 bytes.
    EXPECT_EQ (read (R"({"name": "D\u00fcsseldorf"})").name, "D\xc3\xbc" "sseldorf");

    // A root that is not an object gives a default PatternData.
    for (const char* notAnObjectText : { "[1, 2]", "\"text\"", "7", "null" })
        EXPECT_EQ (read (notAnObjectText), PatternData()) << notAnObjectText;
}

TEST (PatternJsonRead, ClockDivisionsNeedExactLabels)
{
    // Only exact labels map to a division. A lower-case t, an unknown label such as 1/12,
    // lower-case or padded keys, and non-string values are all ignored. Legacy key CL fills SN, so
    // SN ends up thirtySecond, and OH keeps the quarter value from its exact key.
    const auto pattern = read (R"({"clock_divisions": {"BD": "1/8T", "SN": "1/12", "CL": "1/32", "bd": "1/4",
                                                       "CH": "1/16t", "OH": "1/4", "OH ": "1/8", "D1": 2}})");
    const std::map<Instrument, ClockDivision> expected {
        { Instrument::BD, ClockDivision::eighthTriplet },
        { Instrument::SN, ClockDivision::thirtySecond },
        { Instrument::OH, ClockDivision::quarter },
    };
    EXPECT_EQ (pattern.clockDivisions, expected);

    // When SN and CL are both valid, CL, written after SN here, decides the division.
    EXPECT_EQ (read (R"({"clock_divisions": {"SN": "1/8", "CL": "1/4T"}})").clockDivisions,
               (std::map<Instrument, ClockDivision> { { Instrument::SN, ClockDivision::quarterTriplet } }));
}

TEST (PatternJsonRead, NoteLayersAndMappings)
{
    struct Case
    {
        const char* label;
        const char* json;
        std::map<Instrument, std::vector<int>> layers;
        std::map<Instrument, int> mappings;
    };

    // Layers keep only notes from 0 to 127, in order, and the first note kept becomes the mapping;
    // a list that ends up empty changes nothing. Values convert like JUCE integers, so 40.7 gives
    // 40 and "45" gives 45, but 4294967342, which is 46 when wrapped to 32 bits, is dropped. A
    // mapping with no layer creates a one-note layer and leaves an existing layer alone. A layer
    // replaces the mapping set by a legacy key, and an explicit mapping then replaces that.
    const Case cases[] = {
        { "out-of-range notes are dropped", R"({"note_layers": {"BD": [36, 200, -1, 35]}})",
          { { Instrument::BD, { 36, 35 } } }, { { Instrument::BD, 36 } } },
        { "an empty or emptied list changes nothing", R"({"note_layers": {"SN": [], "CH": [128, -5]}})", {}, {} },
        { "values that are not arrays are skipped", R"({"note_layers": {"CH": 42, "bd": [36]}})", {}, {} },
        { "values convert like JUCE integers", R"({"note_layers": {"D1": [40.7, "45"]}})",
          { { Instrument::D1, { 40, 45 } } }, { { Instrument::D1, 40 } } },
        { "huge numbers do not wrap into range", R"({"note_layers": {"OH": [4294967342, 46]}, "note_mappings": {"CH": 4294967338}})",
          { { Instrument::OH, { 46 } } }, { { Instrument::OH, 46 } } },
        { "a mapping without a layer makes a one-note layer", R"({"note_mappings": {"SN": 40}})",
          { { Instrument::SN, { 40 } } }, { { Instrument::SN, 40 } } },
        { "a mapping keeps an existing layer", R"({"note_layers": {"SN": [38, 39]}, "note_mappings": {"SN": 40}})",
          { { Instrument::SN, { 38, 39 } } }, { { Instrument::SN, 40 } } },
        { "mappings outside 0-127 are ignored", R"({"note_mappings": {"SN": 128, "BD": -1, "ZZ": 40}})", {}, {} },
        { "legacy key, then layer, then mapping: the last wins",
          R"({"instruments": {"CL": "x"}, "note_layers": {"SN": [38]}})",
          { { Instrument::SN, { 38 } } }, { { Instrument::SN, 38 } } },
        { "mapping after a legacy key and a layer",
          R"({"instruments": {"CL": "x"}, "note_layers": {"SN": [38]}, "note_mappings": {"SN": 40}})",
          { { Instrument::SN, { 38 } } }, { { Instrument::SN, 40 } } },
        { "legacy row key for layers", R"({"note_layers": {"CB": [51]}})",
          { { Instrument::D2, { 51 } } }, { { Instrument::D2, 51 } } },
    };

    for (const auto& c : cases)
    {
        const auto pattern = read (c.json);
        EXPECT_EQ (pattern.noteLayers, c.layers) << c.label;
        EXPECT_EQ (pattern.noteMappings, c.mappings) << c.label;
    }
}

TEST (PatternJsonRead, ChancesAreTakenOnlyWhenTheyValidate)
{
    // Sixteen 100 values joined into a JSON list.
    const auto full = "[" + juce::StringArray::fromTokens (juce::String::repeatedString ("100 ", 16).trim(), " ", "")
                                .joinIntoString (", ") + "]";
    const auto mixed = juce::String ("[50, 100, 0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 75]");

    // Rows "a..." and "x" are shorter than 16 steps, yet both lists need 16 entries; both pass
    // validation.
    const auto taken = read (R"({"instruments": {"BD": "a...", "SN": "x"}, "probabilities": {"BD": )" + mixed
                             + R"(, "SN": )" + full + "}}");
    EXPECT_EQ (taken.probabilities,
               (std::map<Instrument, std::vector<int>> {
                   { Instrument::BD, { 50, 100, 0, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 75 } } }))
        << "an all-100 list is not stored";

    // A legacy key under "probabilities" fails validation: rows stay, chances go.
    const auto refused = read (R"({"instruments": {"CL": "x..."}, "probabilities": {"CL": )" + mixed + "}}");
    EXPECT_EQ (refused.instruments.size(), 1u);
    EXPECT_TRUE (refused.probabilities.empty());

    // One bad value drops every list of the pattern.
    const auto oneBad = read (R"({"instruments": {"BD": "a", "SN": "x"}, "probabilities": {"BD": )" + mixed
                              + R"(, "SN": [52, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100]}})");
    EXPECT_TRUE (oneBad.probabilities.empty());
    EXPECT_EQ (oneBad.instruments.size(), 2u);
}

TEST (PatternJsonValidate, FirstFailingCheckGivesItsSentence)
{
    // Builds a list of count entries whose first entry is first and the rest 100, so one value can
    // be tested inside a list of the right length.
    const auto list = [] (int count, const juce::String& first = "100")
    {
        juce::StringArray values;
        values.add (first);
        while (values.size() < count)
            values.add ("100");
        return "[" + values.joinIntoString (", ") + "]";
    };

    struct Case
    {
        juce::String label;
        juce::String json;
        juce::String error; // empty: passes
    };

    // The cases show the check order. Absent probabilities or a non-object root pass.
    // Probabilities that are not an object fail. Next, each key must be a canonical row present in
    // instruments. Then the list length must match the step count, and each value must be an
    // integer from 0 to 100 in steps of 5. The step count ignores spaces and lies between 16 and
    // 32: 8 steps need 16 entries, 20 need 20, and 40 need 32. Keys are checked in document order.
    const Case cases[] = {
        { "no probabilities", R"({"instruments": {"BD": "x"}})", "" },
        { "not an object at all", "[1]", "" },
        { "empty probabilities object", R"({"instruments": {"BD": "x"}, "probabilities": {}})", "" },
        { "null", R"({"instruments": {"BD": "x"}, "probabilities": null})", notAnObject },
        { "number", R"({"instruments": {"BD": "x"}, "probabilities": 5})", notAnObject },
        { "array", R"({"instruments": {"BD": "x"}, "probabilities": [100]})", notAnObject },
        { "legacy key", R"({"instruments": {"CL": "x"}, "probabilities": {"CL": )" + list (16) + "}}", canonicalRow },
        { "lower-case key", R"({"instruments": {"BD": "x"}, "probabilities": {"bd": )" + list (16) + "}}", canonicalRow },
        { "row missing", R"({"instruments": {"BD": "x"}, "probabilities": {"SN": )" + list (16) + "}}", canonicalRow },
        { "row named by a legacy key only", R"({"instruments": {"CL": "x"}, "probabilities": {"SN": )" + list (16) + "}}", canonicalRow },
        { "no instruments object", R"({"probabilities": {"BD": )" + list (16) + "}}", canonicalRow },
        { "15 entries for 16 steps", R"({"instruments": {"BD": "x..............."}, "probabilities": {"BD": )" + list (15) + "}}", perStep },
        { "17 entries for 16 steps", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (17) + "}}", perStep },
        { "8 steps need 16", R"({"instruments": {"BD": "x.x.x.x."}, "probabilities": {"BD": )" + list (16) + "}}", "" },
        { "20 steps need 20", R"({"instruments": {"BD": "x..................x"}, "probabilities": {"BD": )" + list (20) + "}}", "" },
        { "spaces are not steps", R"({"instruments": {"BD": "x . . . . . . . . . . . . . . . . . x"}, "probabilities": {"BD": )" + list (19) + "}}", "" },
        { "40 steps count as 32", R"({"instruments": {"BD": ")" + juce::String::repeatedString ("x", 40) + R"("}, "probabilities": {"BD": )" + list (32) + "}}", "" },
        { "not an array", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": {"0": 100}}})", perStep },
        { "0 passes", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (16, "0") + "}}", "" },
        { "55 passes", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (16, "55") + "}}", "" },
        { "52", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (16, "52") + "}}", chanceRange },
        { "105", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (16, "105") + "}}", chanceRange },
        { "-5", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (16, "-5") + "}}", chanceRange },
        { "50.0", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (16, "50.0") + "}}", chanceRange },
        { "\"50\"", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (16, "\"50\"") + "}}", chanceRange },
        { "true", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (16, "true") + "}}", chanceRange },
        { "5e1", R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (16, "5e1") + "}}", chanceRange },
        { "checks run per row in document order",
          R"({"instruments": {"BD": "x"}, "probabilities": {"BD": )" + list (16, "52") + R"(, "CL": [100]}})", chanceRange },
    };

    for (const auto& c : cases)
    {
        const auto result = PatternData::validateProbabilities (parseJson (c.json));
        EXPECT_EQ (result.wasOk(), c.error.isEmpty()) << c.label;
        EXPECT_EQ (result.getErrorMessage(), c.error) << c.label;
    }
}

TEST (PatternJsonValidate, TreeReportsTheFirstErrorDepthFirst)
{
    const auto pattern = [] (const juce::String& chanceList)
    {
        // Wraps a chance list in a one-row pattern text.
        return R"({"name": "p", "instruments": {"BD": "x"}, "probabilities": {"BD": )" + chanceList + "}}";
    };
    const auto good = pattern ("[" + juce::String::repeatedString ("100, ", 15) + "50]");
    const auto badChance = pattern ("[" + juce::String::repeatedString ("100, ", 15) + "52]");
    const auto badLength = pattern ("[100]");

    // Two sections; the second holds two valid patterns, then one with a bad value, then one with
    // a bad length. The bad value comes first in document order, so its message is the one
    // reported.
    const auto project = R"({"sections": [{"patterns": [)" + good + "]}, " + R"({"patterns": [)" + good + ", " + good
                         + ", " + badChance + ", " + badLength + "]}]}";

    EXPECT_EQ (PatternData::validateProbabilityTree (parseJson (project)).getErrorMessage(), chanceRange);

    // The bad-length pattern sits inside a nested array that comes before the sibling bad-value
    // pattern, so the depth-first walk reports the length error.
    const auto nested = R"({"state": {"chain": [[)" + badLength + "], " + badChance + "]}}";
    EXPECT_EQ (PatternData::validateProbabilityTree (parseJson (nested)).getErrorMessage(), perStep);

    // Patterns inside arrays or under unknown keys are still checked. Values that are neither
    // arrays nor objects, such as a number or void, pass.
    EXPECT_TRUE (PatternData::validateProbabilityTree (parseJson ("[" + good + ", {\"x\": [" + good + "]}]")).wasOk());
    EXPECT_TRUE (PatternData::validateProbabilityTree (juce::var (5)).wasOk());
    EXPECT_TRUE (PatternData::validateProbabilityTree (juce::var()).wasOk());
}

TEST (PatternJsonWrite, KeyOrderAndOmissions)
{
    PatternData pattern;
    pattern.repeatCount = 2;
    pattern.name = "Groove \"One\" \xc3\xa9";
    pattern.section = "Techno";
    pattern.tags = { "Kick and Snare", "Legendary" };
    pattern.instruments[Instrument::OH] = "..a.";
    // Rows are written in instrument order, BD before OH, whatever order they were added in, and
    // row text is written exactly, spaces included.
    pattern.instruments[Instrument::BD] = "A . x";
    pattern.probabilities[Instrument::BD] = { 50, 100 };
    pattern.noteLayers[Instrument::SN] = { 38, 40 };
    pattern.noteMappings[Instrument::SN] = 38;
    pattern.clockDivisions[Instrument::CH] = ClockDivision::sixteenthTriplet;
    // A value outside the named divisions; the expected text shows it written as "1/16".
    pattern.clockDivisions[Instrument::BD] = static_cast<ClockDivision> (9);

    // Key order is repeatCount, name, section, tags, instruments, probabilities, note_layers,
    // note_mappings, clock_divisions. Quotes in the name are escaped, and the UTF-8 bytes are
    // written unescaped.
    EXPECT_EQ (written (pattern, true),
               "{\"repeatCount\": 2, \"name\": \"Groove \\\"One\\\" \xc3\xa9\", \"section\": \"Techno\", "
               "\"tags\": [\"Kick and Snare\", \"Legendary\"], \"instruments\": {\"BD\": \"A . x\", \"OH\": \"..a.\"}, "
               "\"probabilities\": {\"BD\": [50, 100]}, \"note_layers\": {\"SN\": [38, 40]}, "
               "\"note_mappings\": {\"SN\": 38}, \"clock_divisions\": {\"BD\": \"1/16\", \"CH\": \"1/16T\"}}");

    // Without note layers, only the note_layers member disappears; the rest of the text is the
    // same.
    EXPECT_EQ (written (pattern, false),
               "{\"repeatCount\": 2, \"name\": \"Groove \\\"One\\\" \xc3\xa9\", \"section\": \"Techno\", "
               "\"tags\": [\"Kick and Snare\", \"Legendary\"], \"instruments\": {\"BD\": \"A . x\", \"OH\": \"..a.\"}, "
               "\"probabilities\": {\"BD\": [50, 100]}, "
               "\"note_mappings\": {\"SN\": 38}, \"clock_divisions\": {\"BD\": \"1/16\", \"CH\": \"1/16T\"}}");

    // An empty pattern still writes name and instruments, and leaves every other member out.
    EXPECT_EQ (written (PatternData(), true), "{\"name\": \"\", \"instruments\": {}}");

    PatternData mappingOnly;
    mappingOnly.noteMappings[Instrument::D2] = 47;
    EXPECT_EQ (written (mappingOnly, true), "{\"name\": \"\", \"instruments\": {}, \"note_mappings\": {\"D2\": 47}}");
}

TEST (PatternJsonWrite, WrittenPatternReadsBackEqual)
{
    PatternData pattern;
    pattern.repeatCount = 4;
    pattern.name = "Round Trip";
    pattern.section = "User";
    pattern.tags = { "b", "a" };
    pattern.instruments[Instrument::BD] = "a...x...a...x...";
    // Bracketed sub-step groups and digits must survive the round trip unchanged.
    pattern.instruments[Instrument::CH] = "x.[xgx]x.3.x.[gxa]x.4.x.";
    pattern.probabilities[Instrument::BD] = { 100, 50, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 5 };
    pattern.clockDivisions[Instrument::CH] = ClockDivision::eighth;
    pattern.noteLayers[Instrument::BD] = { 36, 35 };
    pattern.noteMappings[Instrument::BD] = 36;

    // Both layouts must read back to an equal pattern, so formatting never changes content.
    for (const auto layout : { JsonText::Layout::singleLine, JsonText::Layout::multiLine })
        EXPECT_EQ (PatternData::fromJson (parseJson (JsonText::write (pattern.toJson (true), layout))), pattern);

    // Without note layers the layer is rebuilt from the mapping.
    auto expected = pattern;
    // fromJson rebuilds a missing layer from the mapping as a single note, so the layer shrinks
    // from { 36, 35 } to { 36 }.
    expected.noteLayers[Instrument::BD] = { 36 };
    EXPECT_EQ (PatternData::fromJson (pattern.toJson (false)), expected);
}

TEST (PatternEquality, EveryFieldCounts)
{
    PatternData base;
    base.name = "P";
    base.tags = { "a", "b" };
    base.instruments[Instrument::BD] = "x";

    EXPECT_EQ (base, base);

    // Each variant differs from base in one field, and both == and != must notice it. Tag order,
    // name case or spaces, an extra empty row and an empty chance list all count as differences.
    std::vector<std::pair<const char*, PatternData>> variants;
    auto v = base; v.tags = { "b", "a" }; variants.emplace_back ("tag order", v);
    v = base; v.name = "p"; variants.emplace_back ("name case", v);
    v = base; v.name = "P "; variants.emplace_back ("name spaces", v);
    v = base; v.section = "User"; variants.emplace_back ("section", v);
    v = base; v.repeatCount = 2; variants.emplace_back ("repeat count", v);
    v = base; v.instruments[Instrument::SN] = ""; variants.emplace_back ("extra empty row", v);
    v = base; v.instruments[Instrument::BD] = "X"; variants.emplace_back ("row text case", v);
    v = base; v.probabilities[Instrument::BD] = {}; variants.emplace_back ("empty chance list", v);
    v = base; v.clockDivisions[Instrument::BD] = ClockDivision::sixteenth; variants.emplace_back ("division", v);
    v = base; v.noteLayers[Instrument::BD] = { 36 }; variants.emplace_back ("layer", v);
    v = base; v.noteMappings[Instrument::BD] = 36; variants.emplace_back ("mapping", v);

    for (const auto& [label, variant] : variants)
    {
        EXPECT_FALSE (variant == base) << label;
        EXPECT_TRUE (variant != base) << label;
    }
}
