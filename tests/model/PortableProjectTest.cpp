/*
 * Checks the portable form of a sectioned Kadro project: how JSON documents are validated, how a
 * SongMode::SectionedProject is exported, how output routing is cleared, and what canonical form a
 * candidate takes. Validation cases all start from one valid document. Each case applies a single
 * mutation through the path helpers and compares the first error message from
 * validatePortableProject against an expected text. Export tests build a project that carries
 * routing, export it, then check the JSON, a parse-validate-read round trip and the canonical form
 * against that export. Canonical tests give equivalent documents spelled differently and expect
 * the same text the system would export after applying them.
 */
#include "model/JsonText.h"
#include "model/PortableProject.h"
#include "tests/support/TestBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using Kadro::Instrument;

// A parse failure is recorded as a non-fatal expectation that names the offending text, so the
// calling test keeps running with whatever value comes back.
juce::var parse (const std::string& text)
{
    juce::var value;
    EXPECT_TRUE (Kadro::JsonText::parse (juce::String::fromUTF8 (text.c_str()), value)) << text;
    return value;
}

// A valid portable project with two sections of one pattern each.
juce::var makeValidDocument()
{
    // Section 0 sits at speed 2 with humanize, drift and chaos at 0, while section 1 uses the top
    // values the messages allow (speed 4, humanize 100). The CH row counts as 16 steps: g . x .
    // [xgx] . 3 . g . x . A . . . with the bracket group as one step, so the base case already
    // covers groups, a digit and upper case. Neither the sections nor the patterns write
    // repeatCount, so the cases that add it test an optional field.
    return parse (R"({
        "activeSectionIndex": 0,
        "sectionPlaybackMode": "loopSection",
        "sections": [
            { "name": "Intro", "speed": 2, "humanize": 0, "drift": 0, "chaos": 0,
              "sequence": [ { "name": "Beat", "instruments": { "BD": "x...x...x...x...", "SN": "....x.......x..." } } ] },
            { "name": "Verse", "speed": 4, "humanize": 100, "drift": 50, "chaos": 5,
              "sequence": [ { "name": "Fill", "instruments": { "CH": "g.x.[xgx].3.g.x.A...", "OH": "................" } } ] }
        ]
    })");
}

// The path helpers dereference without any checks, so each one assumes the shape of
// makeValidDocument; a mutation that replaces the root or a section must not reach into it
// afterwards.
juce::DynamicObject& root (juce::var& doc) { return *doc.getDynamicObject(); }
juce::Array<juce::var>& sections (juce::var& doc) { return *doc["sections"].getArray(); }
// getReference hands back the stored var, so setProperty on the result changes the document in
// place rather than a copy.
juce::DynamicObject& section (juce::var& doc, int i) { return *sections (doc).getReference (i).getDynamicObject(); }
juce::DynamicObject& pattern (juce::var& doc, int s, int p)
{
    // Reaches pattern p of section s through the section's "sequence" array.
    return *section (doc, s).getProperty ("sequence").getArray()->getReference (p).getDynamicObject();
}
juce::DynamicObject& rows (juce::var& doc, int s, int p)
{
    // The "instruments" object of a pattern, whose keys are the row names and whose values are the
    // step strings.
    return *pattern (doc, s, p).getProperty ("instruments").getDynamicObject();
}

// clone gives an independent copy of section i, so renaming the copy leaves the original section
// untouched.
juce::var sectionCopy (juce::var& doc, int i, const juce::String& name)
{
    auto copy = sections (doc)[i].clone();
    copy.getDynamicObject()->setProperty ("name", name);
    return copy;
}

// Repeats unit count times. With the one-byte default the result is count bytes long; with a
// two-byte UTF-8 unit it is 2 × count bytes. For example, 129 units give 258 bytes, past the
// 256-byte limit that the 256 and 257 cases pin down, while 100 units give 200 bytes and pass.
juce::String bytes (int count, const char* unit = "a")
{
    juce::String text;
    for (int i = 0; i < count; ++i)
        text << juce::String::fromUTF8 (unit);
    return text;
}

// Sixteen chances, one per step: only the first entry varies and the other fifteen are 100, so a
// single value is tested on its own. 52 is refused because chances move in steps of 5.
juce::var sixteenChances (int first)
{
    juce::Array<juce::var> list;
    list.add (first);
    for (int i = 1; i < 16; ++i)
        list.add (100);
    return list;
}

// A label for SCOPED_TRACE, a mutation applied to a fresh valid document, and the exact error text
// expected afterwards.
struct ValidationCase
{
    const char* label;
    std::function<void (juce::var&)> change;
    const char* error; // nullptr: valid
};

// Messages are compared whole with EXPECT_EQ, so any change of wording in the validator must be
// mirrored in these constants.
const char* const mustBeObject = "Portable Kadro project must be an object";
const char* const routing = "Portable Kadro projects cannot change output routing";
const char* const rootFields = "Portable Kadro project contains unsupported fields";
const char* const sectionCount = "Portable Kadro projects require 1 to 32 sections";
const char* const activeIndex = "Portable Kadro activeSectionIndex is invalid";
const char* const modeInvalid = "Portable Kadro sectionPlaybackMode is invalid";
const char* const sectionRepeat = "Section repeatCount must be an integer from 1 to 8";
// A single message covers every section-name failure: Init as the first name, leading or trailing
// whitespace, a blank or missing name, a non-string, and more than 256 bytes.
const char* const sectionName = "Each Kadro section requires a canonical name without surrounding whitespace; "
                                "the first section cannot be named Init";
// This fragment is the "<key> must be an integer from <min> to <max>." form that SmallHelpers
// checks for validateRequiredPortableInteger, with speed as the key and 0 to 4 as the range.
const char* const speedText = "speed must be an integer from 0 to 4.";
const char* const patternCount = "Each Kadro section requires 1 to 16 patterns";
const char* const patternFields = "Kadro pattern contains unsupported fields";
const char* const patternRepeat = "Pattern repeatCount must be an integer from 1 to 8";
const char* const patternName = "Each Kadro pattern requires a valid name";
const char* const noRows = "Each Kadro pattern requires instrument rows";
const char* const rowKey = "Kadro instrument must be BD, SN, D1, D2, CH, or OH";
const char* const rowSteps = "Each Kadro instrument row must contain exactly 16 valid steps";

// Within each group, the cases that combine two faults show the validator's order: routing keys
// anywhere win over any schema error, speed is checked before humanize, probabilities before rows,
// and the earliest failing section is the one reported.
std::vector<ValidationCase> validationCases()
{
    // Some rules differ by field. repeatCount accepts a whole 2.0, but speed and chaos refuse 2.0
    // and 50.0. Section names refuse surrounding whitespace, but pattern names allow it as long as
    // they are not blank and stay within 256 bytes after the space. A routing word used as a value
    // passes, while a routing key in other case counts only as an unsupported root field.
    return {
        { "the base document", [] (juce::var&) {}, nullptr },

        // Shape of the root.
        { "array root", [] (juce::var& d) { d = juce::Array<juce::var>(); }, mustBeObject },
        { "number root", [] (juce::var& d) { d = 5; }, mustBeObject },
        { "void root", [] (juce::var& d) { d = juce::var(); }, mustBeObject },

        // Routing keys, anywhere, before any schema check.
        { "note_layers at the root", [] (juce::var& d) { root (d).setProperty ("note_layers", juce::var()); }, routing },
        { "octaveOffset in a section, besides a schema error",
          [] (juce::var& d) { section (d, 1).setProperty ("octaveOffset", 0); root (d).removeProperty ("activeSectionIndex"); }, routing },
        { "note_layers inside instruments", [] (juce::var& d) { rows (d, 0, 0).setProperty ("note_layers", parse ("{}")); }, routing },
        { "midi_channels nested deep",
          [] (juce::var& d) { pattern (d, 1, 0).setProperty ("probabilities", parse (R"({"x":[1,{"y":[[{"midi_channels":{}}]]}]})")); },
          routing },
        { "each routing key", [] (juce::var& d) {
              // Every name from portableRoutingFields is set on the first pattern, then
              // clock_divisions is taken out again; the routing error is still expected, so keys
              // other than that one must be recognised too.
              for (auto& key : portableRoutingFields())
                  pattern (d, 0, 0).setProperty (juce::Identifier (key), 1);
              pattern (d, 0, 0).removeProperty ("clock_divisions"); // the others still count
          }, routing },
        { "routing word as a value only", [] (juce::var& d) { section (d, 0).setProperty ("name", "note_layers"); }, nullptr },
        { "routing key in other case", [] (juce::var& d) { root (d).setProperty ("Note_Layers", 1); }, rootFields },

        // Root schema.
        { "extra root key", [] (juce::var& d) { root (d).setProperty ("version", 1); }, rootFields },
        { "sections missing", [] (juce::var& d) { root (d).removeProperty ("sections"); }, sectionCount },
        { "no sections", [] (juce::var& d) { sections (d).clear(); }, sectionCount },
        { "33 sections", [] (juce::var& d) {
              // Copies of section 1 named S2 to S32 join the two existing sections, giving 2 + 31
              // = 33, one over the limit.
              for (int i = 2; i < 33; ++i)
                  sections (d).add (sectionCopy (d, 1, "S" + juce::String (i)));
          }, sectionCount },
        { "32 sections", [] (juce::var& d) {
              // Here the copies run S2 to S31, so 2 + 30 = 32, the largest count accepted.
              for (int i = 2; i < 32; ++i)
                  sections (d).add (sectionCopy (d, 1, "S" + juce::String (i)));
          }, nullptr },
        { "active index missing", [] (juce::var& d) { root (d).removeProperty ("activeSectionIndex"); }, activeIndex },
        { "active index 0.0", [] (juce::var& d) { root (d).setProperty ("activeSectionIndex", 0.0); }, activeIndex },
        { "active index string 0", [] (juce::var& d) { root (d).setProperty ("activeSectionIndex", "0"); }, activeIndex },
        { "active index false", [] (juce::var& d) { root (d).setProperty ("activeSectionIndex", false); }, activeIndex },
        { "active index -1", [] (juce::var& d) { root (d).setProperty ("activeSectionIndex", -1); }, activeIndex },
        { "active index = count", [] (juce::var& d) { root (d).setProperty ("activeSectionIndex", 2); }, activeIndex },
        { "active index last", [] (juce::var& d) { root (d).setProperty ("activeSectionIndex", 1); }, nullptr },
        { "active index as int64", [] (juce::var& d) { root (d).setProperty ("activeSectionIndex", (juce::int64) 1); }, nullptr },
        { "mode missing", [] (juce::var& d) { root (d).removeProperty ("sectionPlaybackMode"); }, nullptr },
        { "mode null", [] (juce::var& d) { d = parse (Kadro::JsonText::toMultiLine (d).replace ("\"loopSection\"", "null").toStdString()); }, nullptr },
        { "mode advanceSections", [] (juce::var& d) { root (d).setProperty ("sectionPlaybackMode", "advanceSections"); }, nullptr },
        { "mode lower case", [] (juce::var& d) { root (d).setProperty ("sectionPlaybackMode", "advancesections"); }, modeInvalid },
        { "mode number", [] (juce::var& d) { root (d).setProperty ("sectionPlaybackMode", 1); }, modeInvalid },

        // Sections.
        { "section not an object", [] (juce::var& d) { sections (d).set (1, 5); }, "Kadro section 2 contains unsupported fields" },
        { "section extra key", [] (juce::var& d) { section (d, 0).setProperty ("tags", 1); }, "Kadro section 1 contains unsupported fields" },
        { "section repeat 2.0", [] (juce::var& d) { section (d, 0).setProperty ("repeatCount", 2.0); }, nullptr },
        { "section repeat 1", [] (juce::var& d) { section (d, 0).setProperty ("repeatCount", 1); }, nullptr },
        { "section repeat 2.5", [] (juce::var& d) { section (d, 0).setProperty ("repeatCount", 2.5); }, sectionRepeat },
        { "section repeat 9", [] (juce::var& d) { section (d, 0).setProperty ("repeatCount", 9); }, sectionRepeat },
        { "section repeat string", [] (juce::var& d) { section (d, 0).setProperty ("repeatCount", "2"); }, sectionRepeat },
        { "first section Init", [] (juce::var& d) { section (d, 0).setProperty ("name", "Init"); }, sectionName },
        { "second section Init", [] (juce::var& d) { section (d, 1).setProperty ("name", "Init"); }, nullptr },
        { "leading space", [] (juce::var& d) { section (d, 1).setProperty ("name", " Verse"); }, sectionName },
        { "trailing tab", [] (juce::var& d) { section (d, 1).setProperty ("name", "Verse\t"); }, sectionName },
        { "blank name", [] (juce::var& d) { section (d, 1).setProperty ("name", "   "); }, sectionName },
        { "name missing", [] (juce::var& d) { section (d, 1).removeProperty ("name"); }, sectionName },
        { "name a number", [] (juce::var& d) { section (d, 1).setProperty ("name", 7); }, sectionName },
        { "section name 256 bytes", [] (juce::var& d) { section (d, 1).setProperty ("name", bytes (256)); }, nullptr },
        { "section name 257 bytes", [] (juce::var& d) { section (d, 1).setProperty ("name", bytes (257)); }, sectionName },
        { "section name 100 two-byte characters", [] (juce::var& d) { section (d, 1).setProperty ("name", bytes (100, "\xc3\xa9")); }, nullptr },
        { "section name 129 two-byte characters (258 bytes)",
          [] (juce::var& d) { section (d, 1).setProperty ("name", bytes (129, "\xc3\xa9")); }, sectionName },
        { "speed 5", [] (juce::var& d) { section (d, 0).setProperty ("speed", 5); }, speedText },
        { "speed -1", [] (juce::var& d) { section (d, 0).setProperty ("speed", -1); }, speedText },
        { "speed 2.0", [] (juce::var& d) { section (d, 0).setProperty ("speed", 2.0); }, speedText },
        { "speed string", [] (juce::var& d) { section (d, 0).setProperty ("speed", "2"); }, speedText },
        { "speed missing", [] (juce::var& d) { section (d, 0).removeProperty ("speed"); }, speedText },
        { "speed checked before humanize",
          [] (juce::var& d) { section (d, 0).setProperty ("speed", 5); section (d, 0).setProperty ("humanize", 101); }, speedText },
        { "humanize 101", [] (juce::var& d) { section (d, 0).setProperty ("humanize", 101); }, "humanize must be an integer from 0 to 100." },
        { "drift missing", [] (juce::var& d) { section (d, 0).removeProperty ("drift"); }, "drift must be an integer from 0 to 100." },
        { "chaos 50.0", [] (juce::var& d) { section (d, 0).setProperty ("chaos", 50.0); }, "chaos must be an integer from 0 to 100." },
        { "sequence missing", [] (juce::var& d) { section (d, 0).removeProperty ("sequence"); }, patternCount },
        { "sequence empty", [] (juce::var& d) { section (d, 0).setProperty ("sequence", juce::Array<juce::var>()); }, patternCount },
        { "17 patterns", [] (juce::var& d) {
              // The first pattern is cloned until the sequence holds 17, one over the 16 allowed.
              auto* list = section (d, 0).getProperty ("sequence").getArray();
              while (list->size() < 17)
                  list->add (list->getFirst().clone());
          }, patternCount },
        { "16 patterns", [] (juce::var& d) {
              // Grows the sequence to exactly 16, the largest count that still passes.
              auto* list = section (d, 0).getProperty ("sequence").getArray();
              while (list->size() < 16)
                  list->add (list->getFirst().clone());
          }, nullptr },
        { "first failing section wins", [] (juce::var& d) {
              // Section 0 fails on speed 9 and section 1 on an extra key; the speed message is
              // expected, so sections are checked in index order and only the first failure is
              // reported.
              section (d, 0).setProperty ("speed", 9);
              section (d, 1).setProperty ("tags", 1);
          }, speedText },

        // Patterns.
        { "pattern not an object", [] (juce::var& d) { section (d, 0).getProperty ("sequence").getArray()->set (0, "Beat"); }, patternFields },
        { "pattern with section key", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("section", "User"); }, patternFields },
        { "pattern with tags key", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("tags", juce::Array<juce::var>()); }, patternFields },
        { "pattern repeat 2.0", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("repeatCount", 2.0); }, nullptr },
        { "pattern repeat 0", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("repeatCount", 0); }, patternRepeat },
        { "pattern repeat true", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("repeatCount", true); }, patternRepeat },
        { "pattern name with leading space", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("name", " Beat"); }, nullptr },
        { "pattern name blank", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("name", " \t "); }, patternName },
        { "pattern name missing", [] (juce::var& d) { pattern (d, 0, 0).removeProperty ("name"); }, patternName },
        { "pattern name a number", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("name", 3); }, patternName },
        { "pattern name 256 bytes", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("name", bytes (256)); }, nullptr },
        { "pattern name 257 bytes", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("name", bytes (257)); }, patternName },
        { "pattern name 255 bytes plus a space", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("name", bytes (255) + "  "); }, patternName },
        { "chances valid", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("probabilities", parse (R"({"BD":[0,55,100,100,100,100,100,100,100,100,100,100,100,100,100,100]})")); }, nullptr },
        { "chance 52", [] (juce::var& d) {
              // The probabilities object is built in code; the var holds the new DynamicObject by
              // reference count, so nothing here deletes it.
              auto* p = new juce::DynamicObject();
              p->setProperty ("SN", sixteenChances (52));
              pattern (d, 0, 0).setProperty ("probabilities", p);
          }, "Chance must be an integer from 0 to 100 in steps of 5." },
        { "chance list too short", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("probabilities", parse (R"({"BD":[100]})")); },
          "probabilities must contain one percentage per step." },
        { "chances for a missing row", [] (juce::var& d) {
              // Pattern 0 of section 0 has only BD and SN rows, so chances for D1 name a row that
              // does not exist.
              auto* p = new juce::DynamicObject();
              p->setProperty ("D1", sixteenChances (50));
              pattern (d, 0, 0).setProperty ("probabilities", p);
          }, "probabilities must name an existing canonical instrument row." },
        { "chances as an array", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("probabilities", parse ("[]")); },
          "probabilities must be an instrument object." },
        { "chances checked before the rows", [] (juce::var& d) {
              // Both members are broken at once; the probabilities message is expected, which
              // shows probabilities are checked before the instrument rows.
              pattern (d, 0, 0).setProperty ("probabilities", 5);
              pattern (d, 0, 0).removeProperty ("instruments");
          }, "probabilities must be an instrument object." },
        { "instruments missing", [] (juce::var& d) { pattern (d, 0, 0).removeProperty ("instruments"); }, noRows },
        { "instruments empty", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("instruments", parse ("{}")); }, noRows },
        { "instruments an array", [] (juce::var& d) { pattern (d, 0, 0).setProperty ("instruments", parse (R"(["x"])")); }, noRows },
        { "lower-case row key", [] (juce::var& d) { rows (d, 0, 0).setProperty ("bd", "x...x...x...x..."); }, rowKey },
        { "legacy row key", [] (juce::var& d) { rows (d, 0, 0).setProperty ("CL", "x...x...x...x..."); }, rowKey },
        { "15 steps", [] (juce::var& d) { rows (d, 0, 0).setProperty ("BD", "x...x...x...x.."); }, rowSteps },
        { "17 steps", [] (juce::var& d) { rows (d, 0, 0).setProperty ("BD", "x...x...x...x...."); }, rowSteps },
        { "row as array", [] (juce::var& d) { rows (d, 0, 0).setProperty ("BD", parse (R"(["x"])")); }, rowSteps },
        { "row with a space", [] (juce::var& d) { rows (d, 0, 0).setProperty ("BD", "x...x...x...x.. ."); }, rowSteps },
        { "row with 1", [] (juce::var& d) { rows (d, 0, 0).setProperty ("BD", "x...x...x...x..1"); }, rowSteps },
        { "row with empty group", [] (juce::var& d) { rows (d, 0, 0).setProperty ("BD", "x...x...x...x..[]"); }, rowSteps },
        { "row with digit in group", [] (juce::var& d) { rows (d, 0, 0).setProperty ("BD", "x...x...x...x..[x2]"); }, rowSteps },
        { "row with nine-hit group and upper case", [] (juce::var& d) { rows (d, 0, 0).setProperty ("BD", "X...G...A...x..[xxxxxgggg]"); }, nullptr },
        { "row with ten-hit group", [] (juce::var& d) { rows (d, 0, 0).setProperty ("BD", "x...x...x...x..[xxxxxggggg]"); }, rowSteps },
    };
}

// Each case gets its own fresh document, so mutations never leak between cases.
TEST (PortableProjectValidation, DocumentsGiveTheirOutcomes)
{
    for (const auto& c : validationCases())
    {
        SCOPED_TRACE (c.label);
        auto document = makeValidDocument();
        c.change (document);
        // The text is taken after the mutation but before validation, so the final comparison
        // catches any in-place change made by validatePortableProject.
        const auto textBefore = Kadro::JsonText::toMultiLine (document);

        const auto result = validatePortableProject (document);

        // A null expected error means the mutated document must pass; on failure the validator's
        // message is printed.
        if (c.error == nullptr)
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        else
            EXPECT_EQ (result.getErrorMessage(), c.error);

        EXPECT_EQ (Kadro::JsonText::toMultiLine (document), textBefore) << "validation must change nothing";
    }
}

TEST (PortableProjectValidation, SmallHelpers)
{
    // readPortableInteger accepts int and int64 vars, including 5000000000 (beyond 32 bits) and
    // negatives. It refuses a whole double, a numeric string, a boolean and void. out starts at 42
    // in every row, so the rows expecting 42 show that a refused value leaves out untouched.
    const struct { juce::var value; bool ok; juce::int64 out; } integers[] = {
        { juce::var (3), true, 3 },
        { juce::var ((juce::int64) 5000000000LL), true, 5000000000LL },
        { juce::var (-2), true, -2 },
        { juce::var (2.0), false, 42 },
        { juce::var ("2"), false, 42 },
        { juce::var (true), false, 42 },
        { juce::var(), false, 42 },
    };
    for (const auto& c : integers)
    {
        juce::int64 out = 42;
        EXPECT_EQ (readPortableInteger (c.value, out), c.ok) << c.value.toString();
        EXPECT_EQ (out, c.out) << c.value.toString();
    }

    // A non-object fails even when a key list is given. An empty object passes an empty list.
    // Allowed keys may come in any order and may include keys that are absent. Comparison is
    // case-sensitive, so "A" is not "a".
    EXPECT_FALSE (hasOnlyPortableProperties (juce::var (5), { "a" }));
    EXPECT_FALSE (hasOnlyPortableProperties (parse ("[]"), { "a" }));
    EXPECT_TRUE (hasOnlyPortableProperties (parse ("{}"), {}));
    EXPECT_TRUE (hasOnlyPortableProperties (parse (R"({"a":1,"b":2})"), { "b", "a", "c" }));
    EXPECT_FALSE (hasOnlyPortableProperties (parse (R"({"A":1})"), { "a" }));

    // "big" parses as an integer and is refused only for its range, "neg" falls below the minimum,
    // and the missing "gone" gets the same message as an out-of-range value.
    const auto object = parse (R"({"n": 4, "big": 5000000000, "neg": -1})");
    EXPECT_TRUE (validateRequiredPortableInteger (object, "n", 0, 4).wasOk());
    EXPECT_EQ (validateRequiredPortableInteger (object, "n", 0, 3).getErrorMessage(), "n must be an integer from 0 to 3.");
    EXPECT_EQ (validateRequiredPortableInteger (object, "big", 0, 100).getErrorMessage(), "big must be an integer from 0 to 100.");
    EXPECT_EQ (validateRequiredPortableInteger (object, "neg", 0, 100).getErrorMessage(), "neg must be an integer from 0 to 100.");
    EXPECT_EQ (validateRequiredPortableInteger (object, "gone", 0, 1).getErrorMessage(), "gone must be an integer from 0 to 1.");

    // One-, two- and three-byte sequences add up to 1 + 2 + 3 = 6 UTF-8 bytes, not 3 characters.
    EXPECT_EQ (utf8ByteCount (juce::String::fromUTF8 ("a\xc3\xa9\xe2\x82\xac")), 6);
    // Surrounding spaces are allowed and only a blank name is refused; the second argument is a
    // byte limit, which 3-byte "abc" exceeds at 2.
    EXPECT_TRUE (isNonBlankNameWithinBytes (" x "));
    EXPECT_FALSE (isNonBlankNameWithinBytes ("  "));
    EXPECT_FALSE (isNonBlankNameWithinBytes ("abc", 2));
}

//==============================================================================
// A user pattern carrying routing (a clock division, note layers and a
// mapping) next to its musical content.
KadroTest::PatternBuilder makeRoutedPattern (const std::string& name, int repeatCount)
{
    // Rows are listed SN before BD here, while the export is expected to write BD then SN. The BD
    // row is 16 steps, with [gx] counted as one: a . . . x . . [gx] x . . . x . . . The category,
    // tag and chances are musical content; the division and note mapping are the routing.
    return KadroTest::makePattern (name, { { Instrument::SN, "....x.......x..." }, { Instrument::BD, "a...x..[gx]x...x..." } },
                                   repeatCount)
        .category ("User")
        .tags ({ "Kick" })
        .chances (Instrument::SN, std::vector<int> (16, 75))
        .division (Instrument::BD, Kadro::ClockDivision::eighth)
        .notes (Instrument::SN, { 38, 40 }, 38);
}

// Intro holds two routed patterns, one of them with a padded name and repeat count 4. Verse holds
// a pattern with no rows and has repeat count 3. The project starts on the last section in advance
// mode, so neither default is exported.
SongMode::SectionedProject makeProject()
{
    SongMode::SectionedProject project;

    auto intro = KadroTest::makeSection ("Intro", { makeRoutedPattern ("Groove", 1), makeRoutedPattern ("  Spaced name ", 4) });
    // 0.125 exported as a percentage is 12.5, which the export writes as 13; read back, it becomes
    // 0.13.
    intro.humanize = 0.125f;
    intro.drift = 0.5f;
    intro.speed = 3;

    // The pattern has only a name and no rows, so the export must supply one.
    Kadro::PatternData empty;
    empty.name = "Empty";
    auto verse = KadroTest::makeSection (juce::String::fromUTF8 ("Str\xc3\xb6phe"), { empty }, 3);
    verse.chaos = 1.0f;

    project.sections = { intro, verse };
    project.activeSectionIndex = 1;
    project.playbackMode = SongMode::advanceSectionsMode;
    return project;
}

// Besides the values, this test checks key order, because the canonical comparisons later compare
// serialised text.
TEST (PortableProjectExport, WritesOnlyMusicalContentInOrder)
{
    const auto json = makePortableProjectJson (makeProject());

    // The routing set on both intro patterns must appear nowhere in the JSON.
    EXPECT_FALSE (containsPortableProjectRoutingField (json));
    EXPECT_EQ (json["activeSectionIndex"], juce::var (1));
    EXPECT_EQ (json["sectionPlaybackMode"].toString(), "advanceSections");

    const auto intro = json["sections"][0];
    EXPECT_EQ (intro["humanize"], juce::var (13));
    EXPECT_EQ (intro["drift"], juce::var (50));
    // Intro's repeatCount key is left out, while verse's count of 3 is written.
    EXPECT_FALSE (intro.hasProperty ("repeatCount"));
    EXPECT_EQ (json["sections"][1]["repeatCount"], juce::var (3));
    EXPECT_EQ (json["sections"][1]["chaos"], juce::var (100));

    const auto groove = intro["sequence"][0];
    juce::StringArray keys;
    for (const auto& prop : groove.getDynamicObject()->getProperties())
        keys.add (prop.name.toString());
    // Only name, instruments and probabilities are written, in that order; the User category, the
    // Kick tag, repeat count 1 and all routing are dropped.
    EXPECT_EQ (keys.joinIntoString (","), "name,instruments,probabilities");

    juce::StringArray rowKeys;
    for (const auto& prop : groove["instruments"].getDynamicObject()->getProperties())
        rowKeys.add (prop.name.toString());
    EXPECT_EQ (rowKeys.joinIntoString (","), "BD,SN") << "rows in row order";
    EXPECT_EQ (groove["instruments"]["BD"].toString(), "a...x..[gx]x...x...");
    // The SN chances survive as a list of 16, one per step.
    EXPECT_EQ (groove["probabilities"]["SN"].size(), 16);

    const auto spaced = intro["sequence"][1];
    // Pattern names are exported untrimmed, which matches validation allowing surrounding spaces
    // in pattern names.
    EXPECT_EQ (spaced["name"].toString(), "  Spaced name ");
    EXPECT_EQ (spaced["repeatCount"], juce::var (4));
    // When present, repeatCount is the second key, right after name.
    EXPECT_EQ (spaced.getDynamicObject()->getProperties().getName (1).toString(), "repeatCount");

    // A pattern without rows gets one row of 16 rests.
    const auto empty = json["sections"][1]["sequence"][0];
    // A pattern without rows is given a single BD row of 16 rests, the smallest content validation
    // accepts.
    EXPECT_EQ (Kadro::JsonText::toSingleLine (empty), R"({"name": "Empty", "instruments": {"BD": "................"}})");
}

TEST (PortableProjectExport, ExportThenValidateRoundTrips)
{
    const auto original = makeProject();
    const auto exported = makePortableProjectJson (original);

    // The text an outside reader would receive and send back.
    juce::var received;
    // Going through serialised text imitates a reader outside the process, rather than validating
    // the in-memory var.
    ASSERT_TRUE (Kadro::JsonText::parse (Kadro::JsonText::toMultiLine (exported), received));
    const auto result = validatePortableProject (received);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    // Read back, it is the project without its routing; humanize comes back
    // as the whole percentage that was written.
    SongMode::SectionedProject read;
    juce::String error;
    ASSERT_TRUE (read.fromJsonString (Kadro::JsonText::toMultiLine (received), error)) << error;

    // The expected project is the original minus everything the export drops: routing, pattern
    // category and tags, the fractional part of humanize (0.125 comes back as 0.13), plus the BD
    // rest row the export added.
    auto expected = original;
    clearSectionedProjectOutputRouting (expected);
    for (auto& s : expected.sections)
        for (auto& p : s.sequence)
        {
            p.section.clear();
            p.tags.clear();
        }
    expected.sections[0].humanize = 0.13f;
    expected.sections[1].sequence[0].instruments[Instrument::BD] = "................";
    EXPECT_EQ (read, expected);

    // The system's canonical form of its own export is the export itself.
    juce::var canonical;
    // Making the received document canonical must reproduce the export text exactly, so export
    // output is already canonical.
    ASSERT_TRUE (makeCanonicalPortableProject (received, canonical).wasOk());
    EXPECT_EQ (Kadro::JsonText::toMultiLine (canonical), Kadro::JsonText::toMultiLine (exported));
}

TEST (PortableProjectExport, ExportsEdgeProjectsThatDoNotValidate)
{
    // 32-step rows are exported as stored, then refused.
    auto longRows = makeProject();
    // 32 steps are stored and exported unchanged, but validation insists on 16.
    longRows.sections[0].sequence[0].instruments[Instrument::CH] = std::string (32, 'x');
    const auto longJson = makePortableProjectJson (longRows);
    EXPECT_EQ (longJson["sections"][0]["sequence"][0]["instruments"]["CH"].toString(), juce::String (std::string (32, 'x')));
    EXPECT_EQ (validatePortableProject (longJson).getErrorMessage(), rowSteps);

    // No sections: the index is written as -1 and the count is refused.
    SongMode::SectionedProject none;
    // With no sections the index is written as -1; validation then reports the section count, not
    // the index.
    const auto noneJson = makePortableProjectJson (none);
    EXPECT_EQ (noneJson["activeSectionIndex"], juce::var (-1));
    EXPECT_EQ (validatePortableProject (noneJson).getErrorMessage(), sectionCount);

    // The active index is written clamped into the sections.
    auto project = makeProject();
    // 9 is clamped to the last index, 1, and -4 to 0.
    project.activeSectionIndex = 9;
    EXPECT_EQ (makePortableProjectJson (project)["activeSectionIndex"], juce::var (1));
    project.activeSectionIndex = -4;
    EXPECT_EQ (makePortableProjectJson (project)["activeSectionIndex"], juce::var (0));

    // An unnormalised first section named Init is exported as it is and refused.
    project.sections[0].name = "Init";
    // The export does not rename a first section called Init, so its own output fails the
    // section-name rule.
    EXPECT_EQ (validatePortableProject (makePortableProjectJson (project)).getErrorMessage(), sectionName);
}

TEST (PortableProjectRouting, ClearingKeepsEverythingElse)
{
    auto project = makeProject();
    // Clearing works on the project in place.
    clearSectionedProjectOutputRouting (project);

    for (const auto& s : project.sections)
        for (const auto& p : s.sequence)
        {
            // Every pattern in every section loses its clock divisions, note layers and note
            // mappings.
            EXPECT_TRUE (p.clockDivisions.empty());
            EXPECT_TRUE (p.noteLayers.empty());
            EXPECT_TRUE (p.noteMappings.empty());
        }

    // The content the export drops but clearing keeps: category, tags, both rows and the one
    // chance list.
    const auto& groove = project.sections[0].sequence[0];
    EXPECT_EQ (groove.section, "User");
    EXPECT_EQ (groove.tags, std::vector<std::string> { "Kick" });
    EXPECT_EQ (groove.instruments.size(), 2u);
    EXPECT_EQ (groove.probabilities.size(), 1u);
}

//==============================================================================
// A valid candidate may spell the project differently from the export: the
// canonical form must be the one the system shows after applying it.
TEST (PortableProjectCanonical, SameProjectSpelledDifferentlyGivesTheExport)
{
    // The expected canonical spelling: keys in export order, no repeat counts of 1, the mode
    // written, and no chances that are all 100.
    const std::string tidy = R"({
        "activeSectionIndex": 0,
        "sectionPlaybackMode": "loopSection",
        "sections": [ { "name": "A", "speed": 2, "humanize": 25, "drift": 0, "chaos": 0,
                        "sequence": [ { "name": "P", "instruments": { "BD": "x...x...x...x...", "SN": "....x.......x..." } } ] } ]
    })";

    // Each candidate means the same project as the tidy text but is written differently: repeat
    // counts of 1 (one as 1.0), the playback mode left out, a chance list of all 100s, and keys
    // and rows reordered with the mode also left out.
    const struct { const char* label; std::string candidate; } cases[] = {
        { "repeat counts of 1 written", R"({
            "activeSectionIndex": 0,
            "sectionPlaybackMode": "loopSection",
            "sections": [ { "name": "A", "repeatCount": 1, "speed": 2, "humanize": 25, "drift": 0, "chaos": 0,
                            "sequence": [ { "name": "P", "repeatCount": 1.0,
                                            "instruments": { "BD": "x...x...x...x...", "SN": "....x.......x..." } } ] } ]
        })" },
        { "playback mode left out", R"({
            "activeSectionIndex": 0,
            "sections": [ { "name": "A", "speed": 2, "humanize": 25, "drift": 0, "chaos": 0,
                            "sequence": [ { "name": "P", "instruments": { "BD": "x...x...x...x...", "SN": "....x.......x..." } } ] } ]
        })" },
        { "chance list of all 100s", R"({
            "activeSectionIndex": 0,
            "sectionPlaybackMode": "loopSection",
            "sections": [ { "name": "A", "speed": 2, "humanize": 25, "drift": 0, "chaos": 0,
                            "sequence": [ { "name": "P",
                                            "instruments": { "BD": "x...x...x...x...", "SN": "....x.......x..." },
                                            "probabilities": { "SN": [100,100,100,100,100,100,100,100,100,100,100,100,100,100,100,100] } } ] } ]
        })" },
        { "keys and rows in another order", R"({
            "sections": [ { "sequence": [ { "instruments": { "SN": "....x.......x...", "BD": "x...x...x...x..." }, "name": "P" } ],
                            "chaos": 0, "drift": 0, "humanize": 25, "speed": 2, "name": "A" } ],
            "activeSectionIndex": 0
        })" },
    };

    // The tidy text is parsed and reserialised so that layout matches what toMultiLine produces
    // for the canonical form.
    const auto expectedText = Kadro::JsonText::toMultiLine (parse (tidy));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto candidate = parse (c.candidate);
        ASSERT_TRUE (validatePortableProject (candidate).wasOk());
        // Guards the test itself, since a candidate identical to the tidy text would prove
        // nothing.
        EXPECT_NE (Kadro::JsonText::toMultiLine (candidate), expectedText) << "the candidate differs as written";

        juce::var canonical;
        const auto result = makeCanonicalPortableProject (candidate, canonical);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (Kadro::JsonText::toMultiLine (canonical), expectedText);

        // What the system would export after applying the candidate.
        SongMode::SectionedProject applied;
        juce::String error;
        // This applies the candidate the way the system would: read it, clear routing, normalize,
        // then export. The canonical form must equal that export.
        ASSERT_TRUE (applied.fromJsonString (Kadro::JsonText::toMultiLine (candidate), error));
        clearSectionedProjectOutputRouting (applied);
        applied.normalize();
        EXPECT_EQ (Kadro::JsonText::toMultiLine (makePortableProjectJson (applied)), Kadro::JsonText::toMultiLine (canonical));
    }
}

TEST (PortableProjectCanonical, InvalidCandidateFailsAndLeavesOutputAlone)
{
    auto candidate = makeValidDocument();
    section (candidate, 0).setProperty ("name", "Init");

    // canonical starts as a marker value, so any write on failure would show up.
    juce::var canonical ("unchanged");
    const auto result = makeCanonicalPortableProject (candidate, canonical);
    // The first section named Init is refused with the same message validation gives.
    EXPECT_EQ (result.getErrorMessage(), sectionName);
    EXPECT_EQ (canonical.toString(), "unchanged");
}
} // namespace
