/*
 * Checks how the bridge turns a project into a snapshot. canonicaliseJson sorts object keys, turns
 * integral doubles into 64-bit integers, and refuses values that JSON cannot hold or that nest too
 * deeply. makeCanonicalText prints the result with two-space indents, and a snapshot's
 * contentRevision is the lower-case SHA-256 of that text. The fixture tests drive refresh,
 * candidate and apply through the Access helpers against a FakeOwner whose export, apply and
 * canonicaliser can be replaced. They check when the revision rises, which failures keep the
 * current snapshot, and how an apply that fails or stores something else is rolled back and
 * reported.
 */
#include "BridgeTestSupport.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>
#include <limits>

namespace KadroTest
{
namespace
{
// Wraps the value 1 in the given number of arrays. For example, levels = 2 gives [[1]], a nesting
// depth of 2.
juce::var nestedArrays (int levels)
{
    juce::var value (1);

    for (int i = 0; i < levels; ++i)
        value = juce::var (juce::Array<juce::var> { value });

    return value;
}

// Returns the canonical text of any value. EXPECT is used because gtest's ASSERT needs a void
// function.
juce::String canonicalTextOf (const juce::var& value)
{
    juce::var canonical;
    EXPECT_TRUE (Bridge::canonicaliseJson (value, canonical).wasOk());
    return Bridge::makeCanonicalText (canonical);
}

// A JUCE object that is no DynamicObject.
struct OpaqueObject : juce::ReferenceCountedObject
{
};
} // namespace

//==============================================================================
TEST (BridgeCanonicalForm, SortsKeysAndTurnsIntegralDoublesIntoIntegers)
{
    // The DynamicObjects are created with new and handed to juce::var, which holds them by
    // reference count.
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("d", 2.0);
    inner->setProperty ("c", juce::Array<juce::var> { 3, 1.5 });
    auto* outer = new juce::DynamicObject();
    outer->setProperty ("b", 1);
    outer->setProperty ("a", juce::var (inner));

    juce::var canonical;
    // Keys are set out of order, b before a, so the sort is visible.
    ASSERT_TRUE (Bridge::canonicaliseJson (juce::var (outer), canonical).wasOk());

    const auto& top = canonical.getDynamicObject()->getProperties();
    ASSERT_EQ (top.size(), 2);
    EXPECT_EQ (top.getName (0).toString(), "a");
    EXPECT_EQ (top.getName (1).toString(), "b");

    const auto& a = top.getValueAt (0).getDynamicObject()->getProperties();
    EXPECT_EQ (a.getName (0).toString(), "c");
    EXPECT_EQ (a.getName (1).toString(), "d");
    // 2.0 has no fraction, so it becomes an int64.
    EXPECT_TRUE (a.getValueAt (1).isInt64());
    EXPECT_EQ (static_cast<juce::int64> (a.getValueAt (1)), 2);
    ASSERT_EQ (a.getValueAt (0).size(), 2);
    // Arrays keep their order. 3 stays an integer and 1.5 stays a double.
    EXPECT_EQ (static_cast<int> (a.getValueAt (0)[0]), 3);
    EXPECT_TRUE (a.getValueAt (0)[1].isDouble());
    EXPECT_DOUBLE_EQ (static_cast<double> (a.getValueAt (0)[1]), 1.5);

    // The text uses two-space indents, a newline after each element and no trailing newline.
    EXPECT_EQ (Bridge::makeCanonicalText (canonical),
               "{\n  \"a\": {\n    \"c\": [\n      3,\n      1.5\n    ],\n    \"d\": 2\n  },\n  \"b\": 1\n}");
}

TEST (BridgeCanonicalForm, KeysSortByCodePointAndTextsStayAsTheyAre)
{
    juce::var canonical;
    // Keys sort by code point: 'B' (0x42) < '_' (0x5F) < 'a' < 'b' < 'é' (U+00E9).
    ASSERT_TRUE (Bridge::canonicaliseJson (parseVar (R"({"b": 1, "B": 2, "_": 3, "é": "grüß", "a": null})"), canonical).wasOk());

    const auto& properties = canonical.getDynamicObject()->getProperties();
    juce::StringArray names;

    for (int i = 0; i < properties.size(); ++i)
        names.add (properties.getName (i).toString());

    EXPECT_EQ (names.joinIntoString (","), juce::String::fromUTF8 ("B,_,a,b,é"));
    // JSON null reads back as a void var.
    EXPECT_TRUE (properties["a"].isVoid());
    // String values are not normalised: the key and the text keep their exact characters.
    EXPECT_EQ (properties[juce::Identifier (juce::String::fromUTF8 ("é"))].toString(), juce::String::fromUTF8 ("grüß"));
}

TEST (BridgeCanonicalForm, NumbersAtTheEdgesOfTheIntegerRange)
{
    struct Case
    {
        const char* name;
        double input;
        bool becomesInteger;
        juce::int64 integer;
    };

    // -0.0 becomes 0. 2^63 is outside int64 and stays a double. -2^63 is exactly int64's minimum
    // and is converted. 1e300 and 0.25 stay doubles, while 2^52 is integral and converts.
    const Case cases[] = {
        { "negative zero", -0.0, true, 0 },
        { "two to the 63", 9223372036854775808.0, false, 0 },
        { "minus two to the 63", -9223372036854775808.0, true, std::numeric_limits<juce::int64>::min() },
        { "1e300", 1e300, false, 0 },
        { "fraction", 0.25, false, 0 },
        { "large integral", 4503599627370496.0, true, 4503599627370496LL },
    };

    for (const auto& c : cases)
    {
        juce::var canonical;
        ASSERT_TRUE (Bridge::canonicaliseJson (juce::var (c.input), canonical).wasOk()) << c.name;
        EXPECT_EQ (canonical.isInt64(), c.becomesInteger) << c.name;

        if (c.becomesInteger)
            EXPECT_EQ (static_cast<juce::int64> (canonical), c.integer) << c.name;
        else
            EXPECT_TRUE (canonical.isDouble()) << c.name;
    }
}

TEST (BridgeCanonicalForm, RefusesValuesWithoutAJsonForm)
{
    // A four-byte block gives the binary case a non-empty MemoryBlock.
    juce::MemoryBlock block (4);

    struct Case
    {
        const char* name;
        juce::var value;
        const char* message;
    };

    const Case cases[] = {
        { "undefined", juce::var::undefined(), "Project contains a non-JSON value" },
        { "method", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); })),
          "Project contains a non-JSON value" },
        { "binary", juce::var (block), "Project contains a non-JSON value" },
        { "NaN", juce::var (std::nan ("")), "Project contains a non-finite number" },
        { "infinity", juce::var (std::numeric_limits<double>::infinity()), "Project contains a non-finite number" },
        { "foreign object", juce::var (new OpaqueObject()), "Project contains an unsupported object" },
    };

    for (const auto& c : cases)
    {
        // Deep inside an object and an array, so the failure travels up.
        auto* object = new juce::DynamicObject();
        // A valid key is placed beside the bad value, so the failure cannot come from the object
        // being empty.
        object->setProperty ("ok", 1);
        // The bad value sits as the second array element under "z", which is the last key, so the
        // error must rise through an array and an object with its message unchanged.
        object->setProperty ("z", juce::Array<juce::var> { 1, c.value });

        juce::var canonical;
        const auto result = Bridge::canonicaliseJson (juce::var (object), canonical);
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.name;
    }
}

TEST (BridgeCanonicalForm, NestingIsBounded)
{
    juce::var canonical;
    // Exactly maxJsonNestingDepth levels pass, and one more level fails.
    EXPECT_TRUE (Bridge::canonicaliseJson (nestedArrays (Bridge::maxJsonNestingDepth), canonical).wasOk());

    const auto result = Bridge::canonicaliseJson (nestedArrays (Bridge::maxJsonNestingDepth + 1), canonical);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Project is nested too deeply");
}

TEST (BridgeCanonicalForm, SameProjectSpelledDifferentlyHasOneRevision)
{
    // The snapshots are filled by candidate, which sets the canonical text and contentRevision
    // without touching the bridge's current snapshot.
    Bridge::Snapshot first, second, third;
    ScopedTempHome home;
    FakeOwner owner;
    // The bridge is built by hand, without the fixture, with a clock that always returns 1.
    Bridge bridge (owner.makeConfig(), Bridge::Options { [] { return juce::int64 (1); }, false });

    // The first two projects differ only in key order and in 2.0 against 2 and 1 against 1.0. The
    // third differs in one character of a string.
    ASSERT_TRUE (Access::candidate (bridge, parseVar (R"({"x": 1, "y": [2.0, "é"]})"), first).wasOk());
    ASSERT_TRUE (Access::candidate (bridge, parseVar (R"({"y": [2, "é"], "x": 1.0})"), second).wasOk());
    ASSERT_TRUE (Access::candidate (bridge, parseVar (R"({"y": [2, "e"], "x": 1})"), third).wasOk());

    EXPECT_EQ (first.canonicalText, second.canonicalText);
    EXPECT_EQ (first.contentRevision, second.contentRevision);
    EXPECT_NE (first.contentRevision, third.contentRevision);
    // A candidate has no revision of its own, so its revision is 0.
    EXPECT_EQ (first.revision, 0);

    // Lower-case SHA-256 of the text's UTF-8 bytes.
    EXPECT_EQ (first.contentRevision.length(), 64);
    // 64 hex digits match the 32 bytes of a SHA-256.
    EXPECT_TRUE (first.contentRevision.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (first.contentRevision,
               juce::SHA256 (first.canonicalText.toRawUTF8(), first.canonicalText.getNumBytesAsUTF8()).toHexString());
}

//==============================================================================
class BridgeSnapshotTest : public BridgeFixture
{
protected:
    // Every fixture test starts with a bridge whose start-up read took revision 1.
    void SetUp() override { startBridge(); }

    // Replaces the owner's project. The bridge sees it only at the next refresh.
    void setOwnerProject (const char* json) { owner.project = parseVar (json); }

    // An object whose canonical text is exactly the given size.
    static juce::var projectOfTextSize (juce::int64 bytes)
    {
        // {\n  "a": "<text>"\n} is 13 bytes around the text.
        auto* object = new juce::DynamicObject();
        // 13 bytes surround the text: "{", a newline, two spaces, "a" in quotes, ": ", two quotes,
        // a newline and "}". For example, bytes = 20 gives seven x's. The count holds because 'x'
        // is one byte in UTF-8.
        object->setProperty ("a", juce::String::repeatedString ("x", static_cast<int> (bytes - 13)));
        juce::var value (object);
        // Checks that the size formula matches makeCanonicalText's actual layout.
        EXPECT_EQ ((juce::int64) Bridge::makeCanonicalText (value).getNumBytesAsUTF8(), bytes);
        return value;
    }
};

TEST_F (BridgeSnapshotTest, RevisionCountsObservedContentChanges)
{
    EXPECT_EQ (currentRevision(), 1); // the start-up read

    // A refresh with no change keeps the revision.
    ASSERT_TRUE (Access::refresh (*bridge).wasOk());
    EXPECT_EQ (currentRevision(), 1);

    // Key order only: the same content.
    setOwnerProject (R"({"tempo": 120, "sections": [{"repeat": 2, "name": "Intro"}], "name": "Song"})");
    // A project with the same content and different key order gives the same canonical text, so
    // the revision stays at 1.
    ASSERT_TRUE (Access::refresh (*bridge).wasOk());
    EXPECT_EQ (currentRevision(), 1);

    setOwnerProject (R"({"name": "Song", "sections": [], "tempo": 121})");
    ASSERT_TRUE (Access::refresh (*bridge).wasOk());
    // A real content change raises the revision by one.
    EXPECT_EQ (currentRevision(), 2);

    // A change that went away again between two reads is never seen.
    setOwnerProject (R"({"name": "Other"})");
    setOwnerProject (R"({"name": "Song", "sections": [], "tempo": 121})");
    // Refresh compares only what it reads, so a project that changed and changed back between two
    // reads keeps revision 2.
    ASSERT_TRUE (Access::refresh (*bridge).wasOk());
    EXPECT_EQ (currentRevision(), 2);
}

TEST_F (BridgeSnapshotTest, AFailedReadKeepsTheCurrentSnapshot)
{
    // The snapshot before any failure, against which each failing case is compared.
    const auto before = Access::current (*bridge);

    struct Case
    {
        const char* name;
        std::function<juce::var()> exported;
        const char* message;
    };

    const Case cases[] = {
        { "string", [] { return juce::var ("project"); }, "exportJson must return a JSON object" },
        { "array", [] { return juce::var (juce::Array<juce::var> { 1 }); }, "exportJson must return a JSON object" },
        { "NaN inside", [] { auto v = parseVar (R"({"a": 1})"); v.getDynamicObject()->setProperty ("n", std::nan ("")); return v; },
          "Project contains a non-finite number" },
        { "over 4 MB", [] { return projectOfTextSize (Bridge::maxCanonicalTextBytes + 1); },
          "Exported project exceeds the 4 MB limit" },
    };

    for (const auto& c : cases)
    {
        // exportHook replaces what the owner exports on the next refresh.
        owner.exportHook = c.exported;
        const auto result = Access::refresh (*bridge);
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.name;
        // A failed refresh keeps both the revision and the content hash of the old snapshot.
        EXPECT_EQ (Access::current (*bridge).revision, before.revision) << c.name;
        EXPECT_EQ (Access::current (*bridge).contentRevision, before.contentRevision) << c.name;
    }
}

TEST_F (BridgeSnapshotTest, FourMegabyteLimitIsInclusive)
{
    // A project of exactly maxCanonicalTextBytes is accepted, so the limit is inclusive.
    owner.exportHook = [] { return projectOfTextSize (Bridge::maxCanonicalTextBytes); };
    EXPECT_TRUE (Access::refresh (*bridge).wasOk());
    // The exported content differs from the start-up project, so the revision rises to 2.
    EXPECT_EQ (currentRevision(), 2);

    Bridge::Snapshot candidate;
    EXPECT_TRUE (Access::candidate (*bridge, projectOfTextSize (Bridge::maxCanonicalTextBytes), candidate).wasOk());

    const auto tooLarge = Access::candidate (*bridge, projectOfTextSize (Bridge::maxCanonicalTextBytes + 1), candidate);
    // The size message for a candidate differs from the one for an export.
    EXPECT_EQ (tooLarge.getErrorMessage(), "Project exceeds the 4 MB limit");

    // A candidate must be an object, like an export.
    EXPECT_EQ (Access::candidate (*bridge, juce::var ("text"), candidate).getErrorMessage(), "Project must be a JSON object");
}

TEST_F (BridgeSnapshotTest, RevisionRefusesToWrapAround)
{
    // Access::current returns a reference, so the live revision is set to the int64 maximum.
    Access::current (*bridge).revision = std::numeric_limits<juce::int64>::max();
    const auto before = Access::current (*bridge).contentRevision;

    setOwnerProject (R"({"changed": true})");
    const auto result = Access::refresh (*bridge);
    // The next content change would overflow, so refresh refuses it.
    EXPECT_EQ (result.getErrorMessage(), "MCP project revision is exhausted");
    EXPECT_EQ (currentRevision(), std::numeric_limits<juce::int64>::max());
    // The refused change leaves the content hash unchanged as well.
    EXPECT_EQ (Access::current (*bridge).contentRevision, before);
}

// Each way a snapshot cannot be made carries the code the assistant is
// answered with, and the same failure worded otherwise keeps it: the size
// failures without "4 MB" in their text, the others with it.
TEST_F (BridgeSnapshotTest, EachSnapshotFailureCarriesItsCode)
{
    // An object with a NaN inside, which has no JSON form.
    const auto nonFinite = []
    {
        auto value = parseVar (R"({"a": 1})");
        value.getDynamicObject()->setProperty ("n", std::nan (""));
        return value;
    };
    // An object holding arrays nested one level past the bound.
    const auto nestedTooDeeply = []
    {
        auto value = parseVar (R"({"a": 1})");
        value.getDynamicObject()->setProperty ("deep", nestedArrays (Bridge::maxJsonNestingDepth + 1));
        return value;
    };
    // A project whose canonical text is one byte over the limit.
    const auto tooLarge = [] { return projectOfTextSize (Bridge::maxCanonicalTextBytes + 1); };

    // Returns a check that installs an export and refreshes.
    const auto refreshExporting = [this] (std::function<juce::var()> exported)
    {
        // exportHook stays set after each check.
        return [this, exported] { owner.exportHook = exported; return Access::refresh (*bridge); };
    };
    // Returns a check that builds a candidate from the given project into a throwaway snapshot.
    const auto candidateOf = [this] (std::function<juce::var()> project)
    {
        return [this, project]
        {
            Bridge::Snapshot out;
            return Access::candidate (*bridge, project(), out);
        };
    };

    // Export failures carry EXPORT_FAILED and candidate failures carry INVALID_PROJECT. Size
    // failures on either side carry MESSAGE_TOO_LARGE. An exhausted revision counts as an export
    // failure.
    expectEachFailureCarriesItsCode (*bridge, {
        { "export not an object", refreshExporting ([] { return juce::var ("project"); }),
          "EXPORT_FAILED", "The 4 MB export came back as text" },
        { "export not finite", refreshExporting (nonFinite), "EXPORT_FAILED", "Exported number over 4 MB wide" },
        { "export nested too deeply", refreshExporting (nestedTooDeeply), "EXPORT_FAILED", "Export nested deeper than 4 MB allow" },
        { "export too large", refreshExporting (tooLarge), "MESSAGE_TOO_LARGE", "The exported project does not fit in one message" },
        { "revision exhausted",
          [this]
          {
              // Clears the hook left by the earlier entries, so the refresh exports the owner's
              // project.
              owner.exportHook = nullptr;
              Access::current (*bridge).revision = std::numeric_limits<juce::int64>::max();
              setOwnerProject (R"({"changed": true})");
              return Access::refresh (*bridge);
          },
          "EXPORT_FAILED", "No revision left after 4 MB of changes" },
        { "candidate not an object", candidateOf ([] { return juce::var ("text"); }),
          "INVALID_PROJECT", "A 4 MB string is no project" },
        { "candidate not finite", candidateOf (nonFinite), "INVALID_PROJECT", "Candidate number over 4 MB wide" },
        { "candidate nested too deeply", candidateOf (nestedTooDeeply), "INVALID_PROJECT", "Nested deeper than 4 MB allow" },
        { "candidate too large", candidateOf (tooLarge), "MESSAGE_TOO_LARGE", "The project does not fit in one message" },
    });
}

//==============================================================================
// What the owner's apply does to its project, for the apply-and-verify rules.
struct ApplyCase
{
    // The case name, used when reporting a failed expectation.
    const char* name;
    // Replaces the owner's apply: gets the owner, the candidate and the call
    // number (1 = the apply, 2 = the restore).
    std::function<juce::Result (FakeOwner&, const juce::var&, int)> apply;
    // Whether apply is expected to report success.
    bool succeeds;
    // The code expected when apply fails.
    const char* code;
    const char* message;
    // For example, a garbled apply followed by a restore is read twice and rises by 2. A faithful
    // apply rises by 1.
    int revisionRise;     // after the call, against before
    // 1 when no restore was attempted, 2 when the bridge called apply again to restore.
    int applyCalls;
    bool endsAtPrevious;  // the owner's project is the previous one again
};

TEST_F (BridgeSnapshotTest, ApplyIsVerifiedAndRestored)
{
    // Stores a clone, so the owner's project does not share objects with the candidate.
    const auto storeIt = [] (FakeOwner& o, const juce::var& v) { o.project = v.clone(); return juce::Result::ok(); };
    // Puts a project that matches neither the candidate nor the previous one.
    const auto garble = [] (FakeOwner& o) { o.project = parseVar (R"({"garbled": true})"); };

    // An apply refused with nothing changed is not restored, so there is one call and no revision
    // rise. After a garbled failure, the restore's second call brings the project back, with a
    // rise of 2. If the restore garbles again, the rise is 1 and the project ends garbled. If the
    // restore stores a third project, the rise is 2 and the project ends neither old nor new.
    const ApplyCase cases[] = {
        { "faithful apply", [=] (FakeOwner& o, const juce::var& v, int) { return storeIt (o, v); },
          true, "", "", 1, 1, false },
        { "refused without change", [] (FakeOwner&, const juce::var&, int) { return juce::Result::fail ("Bad section"); },
          false, "APPLY_FAILED", "Bad section", 0, 1, true },
        // JUCE gives a failed Result without a message the text "Unknown Error".
        { "refused without change or message", [] (FakeOwner&, const juce::var&, int) { return juce::Result::fail (""); },
          false, "APPLY_FAILED", "Unknown Error", 0, 1, true },
        { "refused after a partial change, restored",
          [=] (FakeOwner& o, const juce::var& v, int call)
          {
              if (call == 1) { garble (o); return juce::Result::fail ("Late failure"); }
              return storeIt (o, v);
          },
          false, "APPLY_FAILED", "Late failure", 2, 2, true },
        { "refused after a partial change, restore fails",
          [=] (FakeOwner& o, const juce::var&, int) { garble (o); return juce::Result::fail (""); },
          false, "ROLLBACK_FAILED", "Apply failed and the previous project could not be restored: Unknown Error", 1, 2, false },
        { "applied something else, restored",
          [=] (FakeOwner& o, const juce::var& v, int call)
          {
              if (call == 1) { garble (o); return juce::Result::ok(); }
              return storeIt (o, v);
          },
          false, "APPLY_MISMATCH", "Applied project differs from the validated candidate", 2, 2, true },
        { "applied something else, restore fails",
          [=] (FakeOwner& o, const juce::var&, int call)
          {
              if (call == 1) garble (o); else o.project = parseVar (R"({"third": 3})");
              return juce::Result::ok();
          },
          false, "ROLLBACK_FAILED", "Applied project differed from the candidate and rollback failed", 2, 2, false },
    };

    // Each case starts from this project.
    const auto original = owner.project.clone();

    for (const auto& c : cases)
    {
        owner.project = original.clone();
        // Refresh makes the bridge's current snapshot match the reset project before each case.
        ASSERT_TRUE (Access::refresh (*bridge).wasOk());

        int calls = 0;
        owner.applyCalls = 0;
        // The hook numbers each call, so a case can tell the apply (1) from the restore (2).
        owner.applyHook = [&] (const juce::var& v) { return c.apply (owner, v, ++calls); };

        const auto previous = Access::current (*bridge);
        Bridge::Snapshot candidate, applied;
        ASSERT_TRUE (Access::candidate (*bridge, parseVar (R"({"name": "New"})"), candidate).wasOk());

        // "untouched" shows that a successful apply writes neither code nor message.
        juce::String code = "untouched", message = "untouched";
        const auto result = Access::apply (*bridge, candidate, previous, applied, code, message);

        EXPECT_EQ (result.wasOk(), c.succeeds) << c.name;
        EXPECT_EQ (owner.applyCalls, c.applyCalls) << c.name;
        EXPECT_EQ (currentRevision() - previous.revision, c.revisionRise) << c.name;
        // Compares canonical texts, so key order in the owner's project does not matter.
        EXPECT_EQ (canonicalTextOf (owner.project) == previous.canonicalText, c.endsAtPrevious) << c.name;

        if (c.succeeds)
        {
            EXPECT_EQ (code, "untouched") << c.name;
            EXPECT_EQ (applied.contentRevision, candidate.contentRevision) << c.name;
            EXPECT_EQ (applied.revision, currentRevision()) << c.name;
        }
        else
        {
            EXPECT_EQ (code, c.code) << c.name;
            EXPECT_EQ (message, c.message) << c.name;
            // The returned Result carries the same message as the out-parameter.
            EXPECT_EQ (result.getErrorMessage(), message) << c.name;
            // On failure, applied is left without a project.
            EXPECT_TRUE (applied.json.isVoid()) << c.name;
        }
    }
}

TEST_F (BridgeSnapshotTest, ExportFailureAfterApplyIsReported)
{
    const auto previous = Access::current (*bridge);
    Bridge::Snapshot candidate, applied;
    ASSERT_TRUE (Access::candidate (*bridge, parseVar (R"({"name": "New"})"), candidate).wasOk());

    // The first export after the apply fails, the one after the restore works.
    int exports = 0;
    // The first export, after the apply, is not an object. The second, after the restore, returns
    // the owner's real project.
    owner.exportHook = [&]
    {
        return ++exports == 1 ? juce::var ("broken") : owner.project.clone();
    };

    juce::String code, message;
    EXPECT_TRUE (Access::apply (*bridge, candidate, previous, applied, code, message).failed());
    EXPECT_EQ (code, "EXPORT_FAILED");
    EXPECT_EQ (message, "exportJson must return a JSON object");
    // After a successful restore, the current content is the previous content again.
    EXPECT_EQ (Access::current (*bridge).contentRevision, previous.contentRevision);

    // Export keeps failing: nothing can be verified.
    owner.exportHook = [] { return juce::var ("broken"); };
    EXPECT_TRUE (Access::apply (*bridge, candidate, previous, applied, code, message).failed());
    // When every export fails, neither the apply nor the restore can be checked.
    EXPECT_EQ (code, "ROLLBACK_FAILED");
    EXPECT_EQ (message, "Project applied, but its state could not be verified or restored");
}

// The owner normalises on apply: a "repeat" of 1 is its default and is left
// out of what it exports.
TEST_F (BridgeSnapshotTest, OwnersCanonicalFormDecidesWhatCountsAsFaithful)
{
    // Drops "repeat" from each section where it equals 1, working on a clone so the input is
    // untouched.
    const auto normalise = [] (const juce::var& project)
    {
        auto copy = project.clone();

        if (auto* sections = copy["sections"].getArray())
            for (auto& section : *sections)
                if (auto* object = section.getDynamicObject(); object != nullptr && object->getProperty ("repeat") == juce::var (1))
                    object->removeProperty ("repeat");

        return copy;
    };

    // The owner stores the normalised form of whatever it is given, so its export never shows
    // "repeat": 1.
    owner.applyHook = [&] (const juce::var& candidate)
    {
        owner.project = normalise (candidate);
        return juce::Result::ok();
    };

    // Spells out the default "repeat": 1, so the raw candidate and the owner's export differ.
    const auto spelledOut = parseVar (R"({"name": "Song", "sections": [{"name": "Verse", "repeat": 1}]})");
    // A canonicaliser that always returns a different project.
    const auto reallyDifferent = [&] (const juce::var&, juce::var& out)
    {
        out = parseVar (R"({"name": "Something else"})");
        return juce::Result::ok();
    };

    struct Case
    {
        const char* name;
        std::function<juce::Result (const juce::var&, juce::var&)> canonicalizer;
        bool succeeds;
    };

    // Without a canonicaliser, or when it refuses, the candidate is compared as submitted and
    // mismatches. With the owner's normalise, both sides agree. A canonicaliser that yields a
    // different project still ends in APPLY_MISMATCH.
    const Case cases[] = {
        { "no canonicaliser: the spelled-out default reads as a mismatch", nullptr, false },
        { "owner's canonicaliser", [&] (const juce::var& in, juce::var& out) { out = normalise (in); return juce::Result::ok(); }, true },
        { "canonicaliser refuses: compared as submitted", [] (const juce::var&, juce::var&) { return juce::Result::fail ("no"); }, false },
        { "a real difference still rolls back", reallyDifferent, false },
    };

    for (const auto& c : cases)
    {
        owner.canonicalizer = c.canonicalizer;
        // The bridge is rebuilt so each case runs on a new bridge started after the owner's
        // canonicaliser was set.
        bridge.reset();
        startBridge();

        const auto previous = Access::current (*bridge);
        Bridge::Snapshot candidate, applied;
        ASSERT_TRUE (Access::candidate (*bridge, spelledOut, candidate).wasOk());

        juce::String code, message;
        const auto result = Access::apply (*bridge, candidate, previous, applied, code, message);
        EXPECT_EQ (result.wasOk(), c.succeeds) << c.name;

        if (c.succeeds)
            EXPECT_EQ (Bridge::makeCanonicalText (applied.json), Bridge::makeCanonicalText (normalise (spelledOut))) << c.name;
        else
            EXPECT_EQ (code, "APPLY_MISMATCH") << c.name;

        // Resets the owner's project, so the next case's bridge starts from a project that differs
        // from the candidate.
        owner.project = parseVar (R"({"name": "Song"})");
    }
}
} // namespace KadroTest
