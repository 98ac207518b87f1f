/*
 * Exercises the kit model in both directions. JSON text is parsed with JsonText::parse and turned
 * into a DeviceProfile by fromJson, and the resulting instruments map is checked row by row.
 * Output from toJson is checked for key order, clamped channels and dropped keys. getRevision is
 * tied to the SHA-256 of JsonText::toMultiLine applied to toJson, so only written fields can move
 * it. The kit id rule and the legacy factory note-order table are checked on their own, and the
 * helpers in the anonymous namespace each project one column of a row so that a case compares
 * whole vectors.
 */
#include "model/DeviceProfile.h"
#include "model/JsonText.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

using DeviceProfiles::DeviceProfile;
using Kadro::Instrument;

namespace
{
// A failed parse is recorded as a test failure carrying the offending text, but the caller still
// receives whatever result holds, so the rest of the test runs and reports its own mismatches.
juce::var parseJson (const juce::String& text)
{
    juce::var result;
    EXPECT_TRUE (Kadro::JsonText::parse (text, result)) << text;
    return result;
}

// Kit texts in this file are UTF-8 literals.
DeviceProfile readKit (const char* utf8Text)
{
    // Decoding as UTF-8 before parsing keeps non-ASCII text, such as the round-trip kit's name,
    // intact.
    return DeviceProfile::fromJson (parseJson (juce::String::fromUTF8 (utf8Text)));
}

// Projects the note numbers of a row's candidates in list order, so one equality covers all notes
// of a case.
std::vector<int> notesOf (const DeviceProfile::InstrumentMapping& mapping)
{
    std::vector<int> notes;
    for (const auto& c : mapping.notes)
        notes.push_back (c.note);
    return notes;
}

// Projects each candidate's name, including names the reader generated from note numbers when
// labels were missing.
std::vector<std::string> labelsOf (const DeviceProfile::InstrumentMapping& mapping)
{
    std::vector<std::string> labels;
    for (const auto& c : mapping.notes)
        labels.push_back (c.name);
    return labels;
}

// Projects the per-candidate default flags, which the reader derives from default_index rather
// than reading them.
std::vector<bool> defaultMarksOf (const DeviceProfile::InstrumentMapping& mapping)
{
    std::vector<bool> marks;
    for (const auto& c : mapping.notes)
        marks.push_back (c.isDefault);
    return marks;
}

// Returns property names in the order the object stores them, which lets the writer tests check
// key order; anything that is not an object yields an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}
} // namespace

// ---------------------------------------------------------------------------
// Reader: one row read from a kit object, checked for notes, labels, default
// marks, default index and channel.

struct RowReadCase
{
    // Becomes the generated test name through the lambda passed to INSTANTIATE_TEST_SUITE_P, so
    // each label must be a valid and unique identifier.
    const char* label;
    const char* json;
    // Row looked up in the read kit; the JSON key may differ from it when an alternative key maps
    // onto this row.
    Instrument row;
    std::vector<int> notes;
    std::vector<std::string> labels;
    std::vector<bool> defaultMarks;
    // Raw default_index as stored, which may lie outside the candidate list.
    int defaultIndex;
    // Channel expected after the reader's fallback and clamping into 1..16.
    int channel;
};

class DeviceProfileRowReadTest : public ::testing::TestWithParam<RowReadCase>
{
};

// The row must exist before its mapping is compared; ASSERT ends the case so found is never
// dereferenced at end().
TEST_P (DeviceProfileRowReadTest, ReadsRow)
{
    const auto& c = GetParam();
    const auto kit = readKit (c.json);
    // A row whose value is not an object, such as 12 or a string, still creates an empty row under
    // its key with default index 0 and the fallback channel.
    const auto found = kit.instruments.find (c.row);
    ASSERT_NE (found, kit.instruments.end());
    // Notes are kept as given even outside 0..127; only their generated labels go empty, as the
    // extremes case shows with -5 and 200.
    EXPECT_EQ (notesOf (found->second), c.notes);
    EXPECT_EQ (labelsOf (found->second), c.labels);
    EXPECT_EQ (defaultMarksOf (found->second), c.defaultMarks);
    EXPECT_EQ (found->second.defaultIndex, c.defaultIndex);
    // Channel rules from the table: a row channel of 0 or below, or none at all, takes
    // global_channel; without global_channel it becomes 1; values above 16 become 16, so 40 reads
    // as 16, and a global of 0 or 99 becomes 1 or 16.
    EXPECT_EQ (found->second.channel, c.channel);
}

// Label rules traced: with no labels, notes 36, 38, 42 become C1, D1, F#1, counting octaves so
// that 0 is C-2 and 127 is G8; a one-entry label array names only the first note and the rest fall
// back to note names. Default marks follow default_index: index 1 marks the second entry, index 5
// in a three-entry list marks none yet is stored as 5. Notes written as digit strings read as
// numbers. The key HC fills the SN row and, coming later, replaces the earlier SN entry.
INSTANTIATE_TEST_SUITE_P (
    Table,
    DeviceProfileRowReadTest,
    ::testing::Values (
        RowReadCase { "labels_generated_from_note_names",
                      R"({"instruments": {"BD": {"notes": [36, 38, 42]}}})",
                      Instrument::BD, { 36, 38, 42 }, { "C1", "D1", "F#1" }, { true, false, false }, 0, 1 },
        RowReadCase { "short_label_array_names_the_rest",
                      R"({"instruments": {"BD": {"notes": [36, 38, 42], "labels": ["Kick"], "default_index": 1}}})",
                      Instrument::BD, { 36, 38, 42 }, { "Kick", "D1", "F#1" }, { false, true, false }, 1, 1 },
        RowReadCase { "note_name_extremes_and_out_of_range_notes",
                      R"({"instruments": {"CH": {"notes": [0, 127, -5, 200]}}})",
                      Instrument::CH, { 0, 127, -5, 200 }, { "C-2", "G8", "", "" }, { true, false, false, false }, 0, 1 },
        RowReadCase { "notes_as_digit_strings",
                      R"({"instruments": {"SN": {"notes": ["38", "40"], "labels": ["a", "b"]}}})",
                      Instrument::SN, { 38, 40 }, { "a", "b" }, { true, false }, 0, 1 },
        RowReadCase { "default_index_outside_list_marks_nothing",
                      R"({"instruments": {"D1": {"notes": [43, 45, 47], "default_index": 5}}})",
                      Instrument::D1, { 43, 45, 47 }, { "G1", "A1", "B1" }, { false, false, false }, 5, 1 },
        RowReadCase { "channel_zero_takes_global_channel",
                      R"({"global_channel": 10, "instruments": {"BD": {"notes": [36], "channel": 0}}})",
                      Instrument::BD, { 36 }, { "C1" }, { true }, 0, 10 },
        RowReadCase { "negative_channel_takes_global_channel",
                      R"({"global_channel": 10, "instruments": {"BD": {"notes": [36], "channel": -3}}})",
                      Instrument::BD, { 36 }, { "C1" }, { true }, 0, 10 },
        RowReadCase { "channel_zero_without_global_is_one",
                      R"({"instruments": {"BD": {"notes": [36], "channel": 0}}})",
                      Instrument::BD, { 36 }, { "C1" }, { true }, 0, 1 },
        RowReadCase { "channel_above_16_is_16",
                      R"({"instruments": {"BD": {"notes": [36], "channel": 40}}})",
                      Instrument::BD, { 36 }, { "C1" }, { true }, 0, 16 },
        RowReadCase { "absent_channel_takes_global_channel",
                      R"({"global_channel": 7, "instruments": {"BD": {"notes": [36]}}})",
                      Instrument::BD, { 36 }, { "C1" }, { true }, 0, 7 },
        RowReadCase { "global_channel_zero_is_one",
                      R"({"global_channel": 0, "instruments": {"BD": {"notes": [36]}}})",
                      Instrument::BD, { 36 }, { "C1" }, { true }, 0, 1 },
        RowReadCase { "global_channel_99_is_16",
                      R"({"global_channel": 99, "instruments": {"BD": {"notes": [36]}}})",
                      Instrument::BD, { 36 }, { "C1" }, { true }, 0, 16 },
        RowReadCase { "later_legacy_key_replaces_row",
                      R"({"instruments": {"SN": {"notes": [38]}, "HC": {"notes": [39], "labels": ["Clap"], "channel": 3}}})",
                      Instrument::SN, { 39 }, { "Clap" }, { true }, 0, 3 },
        RowReadCase { "row_value_not_an_object_defines_empty_row",
                      R"({"global_channel": 5, "instruments": {"OH": 12}})",
                      Instrument::OH, {}, {}, {}, 0, 5 },
        RowReadCase { "row_value_string_defines_empty_row",
                      R"({"instruments": {"D2": "notes"}})",
                      Instrument::D2, {}, {}, {}, 0, 1 }),
    [] (const ::testing::TestParamInfo<RowReadCase>& param) { return std::string (param.param.label); });

// Row keys match only exactly: lower-case bd, unknown XX and SN with a trailing space are all
// skipped, leaving CH as the single row.
TEST (DeviceProfileReader, SkipsKeysThatAreNoRowKeys)
{
    const auto kit = readKit (R"({"instruments": {"bd": {"notes": [36]}, "XX": {"notes": [1]}, "SN ": {"notes": [2]}, "CH": {"notes": [42]}}})");
    ASSERT_EQ (kit.instruments.size(), 1u);
    EXPECT_EQ (kit.instruments.begin()->first, Instrument::CH);
}

// Roots that are not objects, objects without instruments, and an instruments array all give a kit
// with no rows, and isFactory stays true and legacyFactory false for each of them.
TEST (DeviceProfileReader, NonObjectsAndMissingInstrumentsGiveKitWithoutRows)
{
    for (const auto* text : { "[]", "42", "\"kit\"", "null", R"({"name": "N"})", R"({"instruments": [1, 2]})" })
    {
        SCOPED_TRACE (text);
        const auto kit = readKit (text);
        EXPECT_TRUE (kit.instruments.empty());
        EXPECT_TRUE (kit.isFactory);
        EXPECT_FALSE (kit.legacyFactory);
    }
}

// A numeric id is read as its text, so 42 becomes "42", and an absent description reads as an
// empty string.
TEST (DeviceProfileReader, ReadsTextsAsText)
{
    const auto kit = readKit (R"({"id": 42, "name": "Kit", "vendor": "Maker", "legacy_factory": true})");
    EXPECT_EQ (kit.id, "42");
    EXPECT_EQ (kit.name, "Kit");
    EXPECT_EQ (kit.vendor, "Maker");
    EXPECT_EQ (kit.description, "");
    EXPECT_FALSE (kit.legacyFactory); // the store reads that flag, not the kit reader
}

// ---------------------------------------------------------------------------
// Writer and revision

TEST (DeviceProfileWriter, WritesCanonicalKeysInRowOrderAndNoGlobalChannel)
{
    // The input holds keys the writer must drop (extra, global_channel and the row's note_layers)
    // plus rows under the alternative keys SH and RS.
    const auto kit = readKit (R"({
        "id": "k", "global_channel": 4, "extra": 1,
        "instruments": {
            "SH": {"notes": [82], "labels": ["Shaker"]},
            "RS": {"notes": [37], "default_index": 3},
            "BD": {"notes": [36], "channel": 99, "note_layers": [true]}
        }})");

    const auto json = kit.toJson();
    // Top-level keys come out in this fixed order whatever the input order, and global_channel is
    // not written back.
    EXPECT_EQ (keysOf (json), juce::StringArray ({ "id", "name", "vendor", "description", "instruments" }));

    const auto instruments = json.getProperty ("instruments", {});
    // Rows are written in row order, not input order; SH lands on CH and RS on D2, so BD, D2, CH
    // is the expected sequence.
    EXPECT_EQ (keysOf (instruments), juce::StringArray ({ "BD", "D2", "CH" }));

    const auto bd = instruments.getProperty ("BD", {});
    EXPECT_EQ (keysOf (bd), juce::StringArray ({ "notes", "labels", "default_index", "channel" }));
    // Channel 99 in the input was clamped to 16 on read and is written as 16.
    EXPECT_EQ (static_cast<int> (bd.getProperty ("channel", {})), 16);

    const auto d2 = instruments.getProperty ("D2", {});
    EXPECT_EQ (static_cast<int> (d2.getProperty ("default_index", {})), 3); // written back unchanged
    // D2 had no channel, so it took global_channel 4 on read, and the writer stores that resolved
    // value on the row itself.
    EXPECT_EQ (static_cast<int> (d2.getProperty ("channel", {})), 4);
    // Labels the reader generated, here C#1 for note 37, are written out as ordinary labels.
    EXPECT_EQ (d2.getProperty ("labels", {})[0].toString(), "C#1");
}

// Channels set directly on the model bypass the reader, so this shows that the writer clamps as
// well: 0 goes out as 1 and 17 as 16.
TEST (DeviceProfileWriter, ClampsChannelsSetOutsideRange)
{
    DeviceProfile kit;
    kit.instruments[Instrument::BD].channel = 0;
    kit.instruments[Instrument::SN].channel = 17;
    const auto instruments = kit.toJson().getProperty ("instruments", {});
    EXPECT_EQ (static_cast<int> (instruments.getProperty ("BD", {}).getProperty ("channel", {})), 1);
    EXPECT_EQ (static_cast<int> (instruments.getProperty ("SN", {}).getProperty ("channel", {})), 16);
}

// The kit carries non-ASCII text, an escaped quote and newline, a label with surrounding spaces
// and an out-of-range default_index of 7, all of which must survive a pass through multi-line
// text.
TEST (DeviceProfileWriter, ReadWriteReadKeepsEverythingAndTheRevision)
{
    const auto first = readKit (R"({
        "id": "user_1", "name": "Grüße Kit", "vendor": "V", "description": "Line \"one\"\nline two",
        "global_channel": 9,
        "instruments": {
            "BD": {"notes": [36, 35], "labels": ["Kick", "Kick 2"], "default_index": 1, "channel": 2},
            "HC": {"notes": [39, 40], "default_index": 7},
            "D1": {"notes": [43]},
            "OH": {"notes": [46], "labels": ["  spaced  "], "channel": 16}
        }})");

    const auto written = first.toJson();
    // Reading back from the toMultiLine text rather than from the var also covers the text writer
    // and parser.
    const auto second = DeviceProfile::fromJson (parseJson (Kadro::JsonText::toMultiLine (written)));

    EXPECT_EQ (second.id, first.id);
    EXPECT_EQ (second.name, first.name);
    EXPECT_EQ (second.vendor, first.vendor);
    EXPECT_EQ (second.description, first.description);
    ASSERT_EQ (second.instruments.size(), first.instruments.size());
    for (const auto& [row, mapping] : first.instruments)
    {
        SCOPED_TRACE (Kadro::instrumentToCanonicalKey (row));
        const auto& other = second.instruments.at (row);
        // Whole candidate entries are compared, so names and default flags must match as well as
        // notes.
        EXPECT_EQ (other.notes, mapping.notes);
        EXPECT_EQ (other.defaultIndex, mapping.defaultIndex);
        EXPECT_EQ (other.channel, mapping.channel);
    }
    EXPECT_EQ (second.getRevision(), first.getRevision());
    // Writing the re-read kit must give identical text, which is what keeps the revision stable
    // across save and load.
    EXPECT_EQ (Kadro::JsonText::toMultiLine (second.toJson()), Kadro::JsonText::toMultiLine (written));
}

// Pins the exact text: two-space indent, one array element per line, keys in writer order and no
// trailing newline; any change in layout changes every revision.
TEST (DeviceProfileRevision, IsTheSha256OfTheMultiLineText)
{
    DeviceProfile kit;
    kit.id = "k";
    kit.name = "Kit";
    // Aggregate order is candidates, defaultIndex, channel, and each candidate is note, name,
    // default flag.
    kit.instruments[Instrument::BD] = { { { 36, "Kick", true } }, 0, 10 };

    const juce::String expectedText = "{\n"
                                      "  \"id\": \"k\",\n"
                                      "  \"name\": \"Kit\",\n"
                                      "  \"vendor\": \"\",\n"
                                      "  \"description\": \"\",\n"
                                      "  \"instruments\": {\n"
                                      "    \"BD\": {\n"
                                      "      \"notes\": [\n"
                                      "        36\n"
                                      "      ],\n"
                                      "      \"labels\": [\n"
                                      "        \"Kick\"\n"
                                      "      ],\n"
                                      "      \"default_index\": 0,\n"
                                      "      \"channel\": 10\n"
                                      "    }\n"
                                      "  }\n"
                                      "}";
    EXPECT_EQ (Kadro::JsonText::toMultiLine (kit.toJson()), expectedText);

    const auto utf8 = expectedText.toStdString();
    // The hash input is the UTF-8 bytes of the text, rendered as lowercase hex; the next two
    // checks pin length 64 and the digit set.
    const auto expected = juce::SHA256 (utf8.data(), utf8.size()).toHexString();
    EXPECT_EQ (kit.getRevision(), expected);
    EXPECT_EQ (kit.getRevision().length(), 64);
    EXPECT_TRUE (kit.getRevision().containsOnly ("0123456789abcdef"));
}

// Fields that toJson does not write cannot move the revision, while a change to any written value
// does.
TEST (DeviceProfileRevision, DependsOnlyOnWrittenFields)
{
    DeviceProfile kit;
    kit.id = "k";
    kit.instruments[Instrument::SN] = { { { 38, "Snare", true }, { 40, "Alt", false } }, 0, 1 };
    const auto revision = kit.getRevision();

    // The factory flags are not part of the written JSON.
    auto factory = kit;
    factory.isFactory = ! kit.isFactory;
    factory.legacyFactory = true;
    EXPECT_EQ (factory.getRevision(), revision);

    // Default flags are not written; the text follows default_index instead, so swapped marks
    // leave the revision unchanged.
    auto wrongMarks = kit;
    wrongMarks.instruments[Instrument::SN].notes[0].isDefault = false;
    wrongMarks.instruments[Instrument::SN].notes[1].isDefault = true;
    EXPECT_EQ (wrongMarks.getRevision(), revision);

    // Channel 0 is written clamped to 1, the same value as the original row, so text and revision
    // match.
    auto channelZero = kit;
    channelZero.instruments[Instrument::SN].channel = 0;
    EXPECT_EQ (channelZero.getRevision(), revision);

    // A label change or a different default_index alters the written text and therefore the hash.
    auto relabelled = kit;
    relabelled.instruments[Instrument::SN].notes[1].name = "Other";
    EXPECT_NE (relabelled.getRevision(), revision);

    auto otherDefault = kit;
    otherDefault.instruments[Instrument::SN].defaultIndex = 1;
    EXPECT_NE (otherDefault.getRevision(), revision);
}

// ---------------------------------------------------------------------------
// Kit id rule and legacy note order

TEST (DeviceProfileIdRule, AcceptsOnlySafeIdsOfOneTo128Characters)
{
    // Accepted ids use letters, digits, underscore and hyphen with length 1 to 128; each rejected
    // id is empty or 129 characters long, or contains a dot, slash, backslash, space, tilde,
    // newline or non-ASCII letter.
    const auto longest = juce::String::repeatedString ("a", 128);
    for (const auto& id : { juce::String ("a"), juce::String ("user_0123abcdef"), juce::String ("Kit-2_B"), longest })
        EXPECT_TRUE (DeviceProfiles::isValidProfileId (id)) << id;

    for (const auto& id : { juce::String(), longest + "a", juce::String ("a.b"), juce::String ("a/b"),
                            juce::String (".."), juce::String ("../x"), juce::String ("/tmp/x"), juce::String ("a b"),
                            juce::String ("a\\b"), juce::String ("kit.json"), juce::String (juce::CharPointer_UTF8 ("k\xc3\xbc")),
                            juce::String ("~"), juce::String ("a\nb") })
        EXPECT_FALSE (DeviceProfiles::isValidProfileId (id)) << id;
}

TEST (DeviceProfileLegacyOrder, HoldsSeventeenFactoryKits)
{
    // The table is keyed by kit id; each entry is indexed by an Instrument value cast to size_t
    // and gives that row's note list.
    const auto& table = DeviceProfiles::legacyFactoryNoteOrder();
    EXPECT_EQ (table.size(), 17u);
    EXPECT_EQ (table.count ("bitwig_drum_machine"), 0u);

    const auto& gm = table.at ("gm_standard");
    EXPECT_EQ (gm[static_cast<size_t> (Instrument::D2)], (std::vector<int> { 37, 39, 51, 49, 69, 48 }));
    EXPECT_EQ (table.at ("tr8s")[static_cast<size_t> (Instrument::OH)], (std::vector<int> { 46, 58 }));

    std::vector<int> cells;
    // Every myth_rhythm row must hold the same sixteen notes, 60 through 75.
    for (int n = 60; n <= 75; ++n)
        cells.push_back (n);
    for (const auto& row : table.at ("myth_rhythm"))
        EXPECT_EQ (row, cells);
}
