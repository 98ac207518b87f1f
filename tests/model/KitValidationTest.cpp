/*
 * Checks validateOutputProfileJson against golden error lists, where each error is a pair of JSON
 * path and message and the whole list is compared in order. A helper parses a known-good kit text.
 * Text cases feed whole JSON documents. Change cases take a fresh copy of the valid kit, change
 * one part through small setters, and expect only the errors that change causes. Both
 * parameterised suites use the case label as the test name. Because EXPECT_EQ compares whole
 * vectors, the order of the reported errors is part of what is tested: top level first, then
 * instruments, then each row.
 */
#include "model/KitValidation.h"
#include "model/JsonText.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace
{
using ErrorList = std::vector<std::pair<std::string, std::string>>;

// Converts each validation error into a pair of standard strings so gtest can compare and print
// whole lists, keeping the order in which the validator reported them.
ErrorList check (const juce::var& kit)
{
    ErrorList list;
    for (const auto& e : validateOutputProfileJson (kit))
        list.emplace_back (e.path.toStdString(), e.message.toStdString());
    return list;
}

// Parses a UTF-8 literal with the project's JSON reader. A parse failure is a non-fatal
// expectation that prints the text, and the test then goes on with result as parse left it.
juce::var parseUtf8 (const char* text)
{
    juce::var result;
    EXPECT_TRUE (Kadro::JsonText::parse (juce::String::fromUTF8 (text), result)) << text;
    return result;
}

// A kit that passes the check; cases change one part of it.
juce::var validKit()
{
    // Each call parses afresh, so a change case that changes its copy cannot leak into another
    // case. D1 and D2 share the same notes but use channels 1 and 16, the two ends of the valid
    // channel range. Every row has exactly one label per note.
    return parseUtf8 (R"({
        "name": "My Kit", "vendor": "Maker", "description": "",
        "instruments": {
            "BD": {"notes": [36, 35], "labels": ["Kick", "Kick 2"], "default_index": 0, "channel": 10},
            "SN": {"notes": [38], "labels": ["Snare"], "default_index": 0, "channel": 10},
            "D1": {"notes": [43, 45, 47], "labels": ["Tom 1", "Tom 2", "Tom 3"], "default_index": 2, "channel": 1},
            "D2": {"notes": [43, 45, 47], "labels": ["Tom 1", "Tom 2", "Tom 3"], "default_index": 1, "channel": 16},
            "CH": {"notes": [42], "labels": ["Closed"], "default_index": 0, "channel": 10},
            "OH": {"notes": [46], "labels": ["Open"], "default_index": 0, "channel": 10}
        }})");
}

// Walks the keys from kit and returns the object at the end of the path. Copying a juce::var
// shares its DynamicObject, so edits made through the returned reference change kit itself.
// Callers must only pass paths that lead to existing objects, because the final dereference
// assumes one is there.
juce::DynamicObject& objectAt (const juce::var& kit, std::initializer_list<const char*> path)
{
    auto value = kit;
    for (const auto* key : path)
        value = value.getProperty (key, {});
    return *value.getDynamicObject();
}

// Returns the mapping object of one instrument key under instruments.
juce::DynamicObject& row (const juce::var& kit, const char* key)
{
    return objectAt (kit, { "instruments", key });
}

// Builds a JSON array var from a brace list, so one case can mix numbers, strings and booleans.
juce::var array (std::initializer_list<juce::var> items)
{
    return juce::Array<juce::var> (items);
}

// These messages are shared by several cases and must match the validator's text exactly, since
// errors are compared by string equality.
const std::string nameMsg = "name must be a trimmed string from 1 to 256 bytes";
const std::string notesMsg = "notes must contain 1 to 128 unique MIDI notes from 0 to 127";
const std::string noteRangeMsg = "MIDI note must be an integer from 0 to 127";
const std::string uniqueMsg = "MIDI notes must be unique within an instrument";
const std::string labelsMsg = "labels must contain one entry for each MIDI note";
const std::string labelMsg = "label must be a non-empty string of at most 256 bytes";
const std::string defaultMsg = "default_index must select an available MIDI note";
const std::string channelMsg = "channel must be an integer from 1 to 16";
} // namespace

// Guards the baseline. Every change case assumes validKit yields no errors, so its expected list
// holds only the errors the change causes.
TEST (KitValidation, ValidKitHasNoErrors)
{
    EXPECT_EQ (check (validKit()), ErrorList {});
}

// Inputs given as whole JSON texts.
struct TextCase
{
    // Becomes the test name through the name generator in the instantiation, so it must be unique
    // and use only letters, digits and underscores.
    const char* label;
    const char* json;
    // Expected errors, in the exact order the validator reports them.
    ErrorList expected;
};

// Parameterised fixture with no state of its own; each parameter is one TextCase.
class KitValidationTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (KitValidationTextTest, GivesGoldenErrorList)
{
    // Parses the case text and compares the full error list with the golden one.
    EXPECT_EQ (check (parseUtf8 (GetParam().json)), GetParam().expected);
}

// A non-object root gives one error at $ and nothing more. An empty object reports name, vendor,
// description and instruments, in that order. An unsupported top-level member is reported at $
// before the field errors. An instruments array gives no row errors. An empty instruments object
// gives the exactly-six error, then one missing-row error per key in BD, SN, D1, D2, CH, OH order.
// A row that is an empty object fails notes, labels, default_index and channel, once each.
INSTANTIATE_TEST_SUITE_P (
    Table,
    KitValidationTextTest,
    ::testing::Values (
        TextCase { "array_is_not_an_object", "[]", { { "$", "Profile must be a JSON object" } } },
        TextCase { "number_is_not_an_object", "42", { { "$", "Profile must be a JSON object" } } },
        TextCase { "empty_object",
                   "{}",
                   { { "$.name", nameMsg },
                     { "$.vendor", "vendor must be a string of at most 256 bytes" },
                     { "$.description", "description must be a string of at most 2048 bytes" },
                     { "$.instruments", "instruments must be an object" } } },
        TextCase { "instruments_array_stops_the_check",
                   R"({"name": "K", "vendor": "", "description": "", "instruments": [], "id": "x"})",
                   { { "$", "Profile contains unsupported fields" }, { "$.instruments", "instruments must be an object" } } },
        TextCase { "every_row_missing",
                   R"({"name": "K", "vendor": "", "description": "", "instruments": {}})",
                   { { "$.instruments", "instruments must contain exactly BD, SN, D1, D2, CH, and OH" },
                     { "$.instruments.BD", "instrument mapping is required" },
                     { "$.instruments.SN", "instrument mapping is required" },
                     { "$.instruments.D1", "instrument mapping is required" },
                     { "$.instruments.D2", "instrument mapping is required" },
                     { "$.instruments.CH", "instrument mapping is required" },
                     { "$.instruments.OH", "instrument mapping is required" } } },
        TextCase { "rows_of_wrong_type_and_empty_row",
                   R"({"name": "K", "vendor": "", "description": "", "instruments": {
                        "BD": 36, "SN": [38], "D1": "x", "D2": null, "CH": true, "OH": {}}})",
                   { { "$.instruments.BD", "instrument mapping must be an object" },
                     { "$.instruments.SN", "instrument mapping must be an object" },
                     { "$.instruments.D1", "instrument mapping must be an object" },
                     { "$.instruments.D2", "instrument mapping must be an object" },
                     { "$.instruments.CH", "instrument mapping must be an object" },
                     { "$.instruments.OH.notes", notesMsg },
                     { "$.instruments.OH.labels", labelsMsg },
                     { "$.instruments.OH.default_index", defaultMsg },
                     { "$.instruments.OH.channel", channelMsg } } }),
    [] (const ::testing::TestParamInfo<TextCase>& param) { return std::string (param.param.label); });

// Inputs made by changing one part of the valid kit.
struct ChangeCase
{
    // Used as the test name, as for TextCase.
    const char* label;
    // Changes the caller's fresh copy of the valid kit in place.
    std::function<void (juce::var&)> change;
    // Errors expected after the change, in report order; an empty list means the change keeps the
    // kit valid.
    ErrorList expected;
};

class KitValidationChangeTest : public ::testing::TestWithParam<ChangeCase>
{
};

TEST_P (KitValidationChangeTest, GivesGoldenErrorList)
{
    auto kit = validKit();
    // The copy comes from a fresh parse on every run, so a change never carries over to another
    // case.
    GetParam().change (kit);
    EXPECT_EQ (check (kit), GetParam().expected);
}

namespace
{
void setTop (juce::var& kit, const char* key, const juce::var& value)
{
    // Sets or replaces a top-level member on the shared object, so the change shows up in kit.
    kit.getDynamicObject()->setProperty (key, value);
}

void setInRow (juce::var& kit, const char* rowKey, const char* key, const juce::var& value)
{
    // Sets or replaces a member of one instrument row in place.
    row (kit, rowKey).setProperty (key, value);
}

void removeFromRow (juce::var& kit, const char* rowKey, const char* key)
{
    // Deletes the member, so the validator sees it as absent rather than null; the absent cases
    // rely on this.
    row (kit, rowKey).removeProperty (key);
}

juce::String utf8 (const char* text)
{
    // Builds a String from raw UTF-8 bytes, so byte-length limits can be probed with multi-byte
    // characters.
    return juce::String::fromUTF8 (text);
}

// Makes the notes 0 to count-1 and, when extraRepeat is zero or more, appends that value once
// more. For example, notesUpTo (128, 5) gives 129 entries whose index 128 repeats 5.
juce::var notesUpTo (int count, int extraRepeat = -1)
{
    juce::Array<juce::var> notes;
    for (int i = 0; i < count; ++i)
        notes.add (i);
    if (extraRepeat >= 0)
        notes.add (extraRepeat);
    return notes;
}

juce::var labelsFor (int count)
{
    // Makes count distinct labels L0, L1 and so on, so label checks pass and only note errors
    // remain.
    juce::Array<juce::var> labels;
    for (int i = 0; i < count; ++i)
        labels.add ("L" + juce::String (i));
    return labels;
}
} // namespace

// Byte limits are counted in UTF-8: 128 two-byte characters make 256 bytes and pass, while 86
// three-byte characters make 258 bytes and fail. A name with surrounding or only spaces fails, but
// a label with surrounding spaces passes. A duplicate note is flagged only at its later index.
// Values written as 1.0, 36.5, strings or booleans are refused where an integer is needed.
// Missing, null and wrongly typed members each give that field's single error.
INSTANTIATE_TEST_SUITE_P (
    Table,
    KitValidationChangeTest,
    ::testing::Values (
        ChangeCase { "added_id", [] (juce::var& k) { setTop (k, "id", "my_kit"); }, { { "$", "Profile contains unsupported fields" } } },
        ChangeCase { "added_global_channel", [] (juce::var& k) { setTop (k, "global_channel", 10); }, { { "$", "Profile contains unsupported fields" } } },
        ChangeCase { "name_trailing_space", [] (juce::var& k) { setTop (k, "name", "Kit "); }, { { "$.name", nameMsg } } },
        ChangeCase { "name_empty", [] (juce::var& k) { setTop (k, "name", ""); }, { { "$.name", nameMsg } } },
        ChangeCase { "name_blank", [] (juce::var& k) { setTop (k, "name", "   "); }, { { "$.name", nameMsg } } },
        ChangeCase { "name_not_a_string", [] (juce::var& k) { setTop (k, "name", 5); }, { { "$.name", nameMsg } } },
        ChangeCase { "name_257_bytes", [] (juce::var& k) { setTop (k, "name", juce::String::repeatedString ("n", 257)); }, { { "$.name", nameMsg } } },
        ChangeCase { "name_256_bytes_of_two_byte_characters",
                     [] (juce::var& k) { setTop (k, "name", juce::String::repeatedString (utf8 ("\xc3\xa9"), 128)); },
                     {} },
        ChangeCase { "name_86_three_byte_characters_is_258_bytes",
                     [] (juce::var& k) { setTop (k, "name", juce::String::repeatedString (utf8 ("\xe2\x82\xac"), 86)); },
                     { { "$.name", nameMsg } } },
        ChangeCase { "vendor_empty_is_valid", [] (juce::var& k) { setTop (k, "vendor", ""); }, {} },
        ChangeCase { "vendor_null", [] (juce::var& k) { setTop (k, "vendor", {}); }, { { "$.vendor", "vendor must be a string of at most 256 bytes" } } },
        ChangeCase { "vendor_absent",
                     [] (juce::var& k) { k.getDynamicObject()->removeProperty ("vendor"); },
                     { { "$.vendor", "vendor must be a string of at most 256 bytes" } } },
        ChangeCase { "vendor_257_bytes",
                     [] (juce::var& k) { setTop (k, "vendor", juce::String::repeatedString ("v", 257)); },
                     { { "$.vendor", "vendor must be a string of at most 256 bytes" } } },
        ChangeCase { "description_2048_bytes_is_valid", [] (juce::var& k) { setTop (k, "description", juce::String::repeatedString ("d", 2048)); }, {} },
        ChangeCase { "description_2049_bytes",
                     [] (juce::var& k) { setTop (k, "description", juce::String::repeatedString ("d", 2049)); },
                     { { "$.description", "description must be a string of at most 2048 bytes" } } },
        ChangeCase { "five_rows_plus_legacy_key",
                     [] (juce::var& k)
                     {
                         // Renames OH to HC by copying the row under the new key and removing the
                         // old one. The count stays six, so only the missing-row and
                         // unsupported-key errors appear, not the exactly-six error.
                         auto& instruments = objectAt (k, { "instruments" });
                         instruments.setProperty ("HC", instruments.getProperty ("OH"));
                         instruments.removeProperty ("OH");
                     },
                     { { "$.instruments.OH", "instrument mapping is required" }, { "$.instruments.HC", "unsupported instrument key" } } },
        ChangeCase { "seven_members",
                     [] (juce::var& k)
                     {
                         // Adding a lower-case copy of BD makes seven members. Key matching is
                         // case-sensitive, so bd is reported as unsupported after the count error.
                         auto& instruments = objectAt (k, { "instruments" });
                         instruments.setProperty ("bd", instruments.getProperty ("BD"));
                     },
                     { { "$.instruments", "instruments must contain exactly BD, SN, D1, D2, CH, and OH" },
                       { "$.instruments.bd", "unsupported instrument key" } } },
        ChangeCase { "duplicate_out_of_range_and_fractional_notes",
                     [] (juce::var& k)
                     {
                         // Index 1 repeats 36, 200 is above 127, and 36.5 is not an integer. The
                         // first 36 is not flagged. Four labels keep the label count matching, so
                         // only these three note entries fail.
                         setInRow (k, "BD", "notes", array ({ 36, 36, 200, 36.5 }));
                         setInRow (k, "BD", "labels", array ({ "a", "b", "c", "d" }));
                     },
                     { { "$.instruments.BD.notes[1]", uniqueMsg },
                       { "$.instruments.BD.notes[2]", noteRangeMsg },
                       { "$.instruments.BD.notes[3]", noteRangeMsg } } },
        ChangeCase { "notes_as_string_negative_and_boolean",
                     [] (juce::var& k)
                     {
                         // A numeric string, a negative number and a boolean all get the range
                         // message, one error per index.
                         setInRow (k, "SN", "notes", array ({ "38", -1, true }));
                         setInRow (k, "SN", "labels", array ({ "a", "b", "c" }));
                     },
                     { { "$.instruments.SN.notes[0]", noteRangeMsg },
                       { "$.instruments.SN.notes[1]", noteRangeMsg },
                       { "$.instruments.SN.notes[2]", noteRangeMsg } } },
        ChangeCase { "notes_may_repeat_across_rows", [] (juce::var& k) { setInRow (k, "SN", "notes", array ({ 36 })); }, {} },
        ChangeCase { "129_notes",
                     [] (juce::var& k)
                     {
                         // 128 + 1 entries: the list-level count error comes first, then the
                         // repeated 5 at index 128. labelsFor (129) matches the length, so no
                         // labels error appears.
                         setInRow (k, "D1", "notes", notesUpTo (128, 5));
                         setInRow (k, "D1", "labels", labelsFor (129));
                     },
                     { { "$.instruments.D1.notes", notesMsg }, { "$.instruments.D1.notes[128]", uniqueMsg } } },
        ChangeCase { "128_notes_is_valid",
                     [] (juce::var& k)
                     {
                         // The upper bound: 128 unique notes with 128 labels give no errors.
                         setInRow (k, "D1", "notes", notesUpTo (128));
                         setInRow (k, "D1", "labels", labelsFor (128));
                     },
                     {} },
        ChangeCase { "empty_notes",
                     [] (juce::var& k)
                     {
                         // An empty list fails the count rule, and default_index 0 no longer
                         // selects a note. The empty labels match the zero notes, so labels raise
                         // nothing.
                         setInRow (k, "CH", "notes", array ({}));
                         setInRow (k, "CH", "labels", array ({}));
                     },
                     { { "$.instruments.CH.notes", notesMsg }, { "$.instruments.CH.default_index", defaultMsg } } },
        ChangeCase { "notes_not_an_array",
                     [] (juce::var& k) { setInRow (k, "CH", "notes", 42); },
                     { { "$.instruments.CH.notes", notesMsg },
                       { "$.instruments.CH.labels", labelsMsg },
                       { "$.instruments.CH.default_index", defaultMsg } } },
        ChangeCase { "two_labels_for_three_notes",
                     [] (juce::var& k) { setInRow (k, "D2", "labels", array ({ "a", "b" })); },
                     { { "$.instruments.D2.labels", labelsMsg } } },
        ChangeCase { "blank_label_wrong_type_and_too_long",
                     [] (juce::var& k) { setInRow (k, "D2", "labels", array ({ "  ", 7, juce::String::repeatedString ("x", 257) })); },
                     { { "$.instruments.D2.labels[0]", labelMsg },
                       { "$.instruments.D2.labels[1]", labelMsg },
                       { "$.instruments.D2.labels[2]", labelMsg } } },
        ChangeCase { "label_with_surrounding_spaces_is_valid",
                     [] (juce::var& k) { setInRow (k, "D2", "labels", array ({ " word ", "b", "c" })); },
                     {} },
        ChangeCase { "labels_missing", [] (juce::var& k) { removeFromRow (k, "OH", "labels"); }, { { "$.instruments.OH.labels", labelsMsg } } },
        ChangeCase { "default_index_equal_to_length", [] (juce::var& k) { setInRow (k, "D1", "default_index", 3); }, { { "$.instruments.D1.default_index", defaultMsg } } },
        ChangeCase { "default_index_negative", [] (juce::var& k) { setInRow (k, "D1", "default_index", -1); }, { { "$.instruments.D1.default_index", defaultMsg } } },
        ChangeCase { "default_index_fractional_form", [] (juce::var& k) { setInRow (k, "D1", "default_index", 1.0); }, { { "$.instruments.D1.default_index", defaultMsg } } },
        ChangeCase { "default_index_absent", [] (juce::var& k) { removeFromRow (k, "D1", "default_index"); }, { { "$.instruments.D1.default_index", defaultMsg } } },
        ChangeCase { "default_index_selects_an_invalid_note",
                     [] (juce::var& k) { setInRow (k, "D1", "notes", array ({ 43, 45, 300 })); },
                     { { "$.instruments.D1.notes[2]", noteRangeMsg } } },
        ChangeCase { "channel_zero", [] (juce::var& k) { setInRow (k, "CH", "channel", 0); }, { { "$.instruments.CH.channel", channelMsg } } },
        ChangeCase { "channel_17", [] (juce::var& k) { setInRow (k, "CH", "channel", 17); }, { { "$.instruments.CH.channel", channelMsg } } },
        ChangeCase { "channel_string", [] (juce::var& k) { setInRow (k, "CH", "channel", "10"); }, { { "$.instruments.CH.channel", channelMsg } } },
        ChangeCase { "channel_absent", [] (juce::var& k) { removeFromRow (k, "CH", "channel"); }, { { "$.instruments.CH.channel", channelMsg } } },
        ChangeCase { "extra_mapping_key_and_more_row_errors",
                     [] (juce::var& k)
                     {
                         // The unknown row member is reported at the row path before the row's
                         // field errors, and it does not stop the channel check.
                         setInRow (k, "SN", "note_layers", array ({ true }));
                         setInRow (k, "SN", "channel", 0);
                     },
                     { { "$.instruments.SN", "instrument mapping contains unsupported fields" }, { "$.instruments.SN.channel", channelMsg } } },
        ChangeCase { "errors_follow_check_order_across_levels",
                     [] (juce::var& k)
                     {
                         // Changes at every level at once. The expected list shows unsupported
                         // top-level fields first, then field errors, then the instruments count,
                         // then row errors in fixed row order (BD before OH), then unsupported
                         // instrument keys in the order they were added (SH before LT).
                         setTop (k, "legacy_factory", true);
                         setTop (k, "description", 1);
                         setInRow (k, "OH", "channel", 99);
                         // default_index 2 is past the end of BD's two notes, so it fails.
                         setInRow (k, "BD", "default_index", 2);
                         objectAt (k, { "instruments" }).setProperty ("SH", 1);
                         objectAt (k, { "instruments" }).setProperty ("LT", 1);
                     },
                     { { "$", "Profile contains unsupported fields" },
                       { "$.description", "description must be a string of at most 2048 bytes" },
                       { "$.instruments", "instruments must contain exactly BD, SN, D1, D2, CH, and OH" },
                       { "$.instruments.BD.default_index", defaultMsg },
                       { "$.instruments.OH.channel", channelMsg },
                       { "$.instruments.SH", "unsupported instrument key" },
                       { "$.instruments.LT", "unsupported instrument key" } } }),
    [] (const ::testing::TestParamInfo<ChangeCase>& param) { return std::string (param.param.label); });
