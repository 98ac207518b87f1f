/*
 * Exercises the bridge's project operations (get_json, set_json, undo and validate_json) end to
 * end. A request file is written, the bridge is ticked, and the response is collected by its
 * request id. Each test starts a fresh bridge in SetUp, then adjusts the fake owner's project,
 * description, validation and hooks before a call. The checks cover response fields, the owner's
 * project, the undo record and the presence revision. The bridge picks up owner changes on its
 * next call, so a test changes the owner first and then calls.
 */
#include "BridgeTestSupport.h"

namespace KadroTest
{
namespace
{
// Builds the two-key project used both as a request payload and as an expected result, so equality
// checks compare exactly these keys.
Json projectNamed (const std::string& name, int tempo = 120)
{
    auto project = Json::makeObject();
    project.set ("name", name);
    project.set ("tempo", tempo);
    return project;
}

// An object with many small numbers: a short request, a long canonical text.
std::string projectOverFourMegabytesWhenCanonical()
{
    // Length is 7 + 1 + 699,999 × 2 + 2 = 1,400,008 bytes as sent, well under 4 MB, yet the tests
    // expect its canonical text to exceed the 4 MB limit.
    std::string text = "{\"a\": [";

    for (int i = 0; i < 700000; ++i)
        text += i == 0 ? "1" : ",1";

    return text + "]}";
}
} // namespace

class BridgeProjectTest : public BridgeFixture
{
protected:
    void SetUp() override { startBridge(); }

    // A negative expectedRevision (the default -1) means "send the current revision"; any value of
    // 0 or more is sent as given, which lets a test send a stale one.
    Json undo (const std::string& changeId, juce::int64 expectedRevision = -1)
    {
        auto r = request ("undo");
        r.set ("expectedRevision", static_cast<long long> (expectedRevision < 0 ? currentRevision() : expectedRevision));
        r.set ("changeId", changeId);
        return call (r);
    }

    // Sends a request whose "project" is the given raw text.
    Json callWithProjectText (Json r, const std::string& projectText)
    {
        // The placeholder is serialised as a quoted string, so the search looks for the 11
        // characters "@PROJECT@" including both quotes. Splicing raw text lets a test send numbers
        // such as 1e999 that a parsed Json value could not carry.
        r.set ("project", "@PROJECT@");
        auto text = writeJson (r);
        text.replace (text.find ("\"@PROJECT@\""), 11, projectText);
        const auto id = r["requestId"].asString();
        EXPECT_TRUE (writeSettledRequestFile (id + ".json", text));
        // The bridge only handles the request file on tick. A missing response becomes a null
        // Json, so the field checks fail instead of the test crashing.
        tick();
        return client->takeResponse (instance, id).value_or (Json());
    }

    Json ownerProject() { return toJson (owner.project); }

    // Reads the revision from the published presence, which lets tests check that presence is
    // rewritten at once after a change.
    int presenceRevision()
    {
        return (int) client->readPresence (instance).value_or (Json())["revision"].asInt();
    }
};

TEST_F (BridgeProjectTest, GetJsonReturnsTheCurrentProjectWithEditorChanges)
{
    auto response = call (request ("get_json"));
    EXPECT_EQ (response["ok"], Json (true));
    EXPECT_EQ (response["contentChanged"], Json (false));
    EXPECT_EQ (response["revision"], Json (1));
    EXPECT_EQ (response["project"]["name"].asString(), "Song");

    // Changed in the editor: picked up before the operation runs.
    owner.project = parseVar (R"({"tempo": 90, "name": "Edited"})");
    response = call (request ("get_json"));
    EXPECT_EQ (response["revision"], Json (2));
    // The edit listed tempo first, but the response lists keys in sorted order, as in the
    // canonical form.
    EXPECT_EQ (response["project"].keys(), (std::vector<std::string> { "name", "tempo" }));
    EXPECT_EQ (response["project"]["tempo"], Json (90));
    // get_json carries no change id, so the echoed one is empty.
    EXPECT_EQ (response["changeId"].asString(), "");
}

TEST_F (BridgeProjectTest, SetJsonAppliesRecordsAndAnnounces)
{
    // A content change raises the revision from 1 to 2 and passes the change id to the owner's
    // apply.
    const auto response = setProject (projectNamed ("New", 100), "change-1");

    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (response["contentChanged"], Json (true));
    EXPECT_EQ (response["changeId"].asString(), "change-1");
    EXPECT_EQ (response["revision"], Json (2));
    EXPECT_EQ (response["project"], projectNamed ("New", 100));
    EXPECT_EQ (ownerProject(), projectNamed ("New", 100));
    EXPECT_EQ (owner.appliedChangeIds, std::vector<juce::String> { "change-1" });

    // Presence follows at once, not after 5000 ms.
    EXPECT_EQ (presenceRevision(), 2);

    // The undo record keeps the revision before the change (1) and the content revision after it.
    // A plain set has an empty transaction id.
    ASSERT_TRUE (Access::undo (*bridge).has_value());
    EXPECT_EQ (Access::undo (*bridge)->before.revision, 1);
    EXPECT_EQ (Access::undo (*bridge)->afterContentRevision, Access::current (*bridge).contentRevision);
    EXPECT_TRUE (Access::undo (*bridge)->transactionId.isEmpty());
}

TEST_F (BridgeProjectTest, SetJsonOfTheCurrentProjectChangesNothing)
{
    // The current project in another key order, with 120.0 for 120.
    auto same = Json::makeObject();
    // 120.0 and the different key order canonicalise to the same text as the current project, so
    // the bridge sees no change.
    same.set ("tempo", 120.0);
    auto section = Json::makeObject();
    section.set ("repeat", 2);
    section.set ("name", "Intro");
    same.set ("sections", Json::makeArray ({ section }));
    same.set ("name", "Song");

    auto response = setProject (same, "change-1");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (response["contentChanged"], Json (false));
    EXPECT_EQ (response["revision"], Json (1));
    EXPECT_EQ (response["changeId"].asString(), "change-1");
    // With no content change, nothing is applied, the revision stays 1 and no undo record is made.
    EXPECT_EQ (owner.applyCalls, 0);
    EXPECT_TRUE (owner.appliedChangeIds.empty());
    EXPECT_FALSE (Access::undo (*bridge).has_value());

    // The change id is spent all the same.
    response = setProject (projectNamed ("Other"), "change-1");
    EXPECT_EQ (response["errorCode"].asString(), "DUPLICATE_CHANGE");
    EXPECT_EQ (response["errorMessage"].asString(), "changeId has already been used");
}

TEST_F (BridgeProjectTest, RefusedSetJsonChangesNothingAndLeavesTheChangeIdFree)
{
    // The one successful set puts the revision at 2 and records "used". Every refused case below
    // must leave both untouched.
    ASSERT_EQ (setProject (projectNamed ("First"), "used")["ok"], Json (true));
    const auto undoBefore = Access::undo (*bridge)->afterContentRevision;

    struct Case
    {
        const char* name;
        std::string changeId;
        // The loop sends values above 0 as given and sends the current revision for 0.
        juce::int64 expectedRevision;   // 0: the current one
        std::string projectText;
        std::function<void()> arrange;
        const char* code;
        const char* message;
    };

    const auto valid = writeJson (projectNamed ("Second"));

    // The table order shows precedence. A spent id wins over a stale revision (case one has both
    // faults), and read-only wins over an invalid project (its text also holds 1e999). The
    // bridge's own number and size checks come before the owner's validation and apply.
    const Case cases[] = {
        { "spent change id, checked before the revision", "used", 1, valid, nullptr,
          "DUPLICATE_CHANGE", "changeId has already been used" },
        { "stale revision", "retry", 1, valid, nullptr, "REVISION_CONFLICT", "Project revision has changed" },
        { "read-only, checked before the project", "retry", 0, "{\"a\": 1e999}",
          [this] { owner.description.writable = false; owner.description.readOnlyReason = "The host is recording";
                   owner.description.readOnlyErrorCode = "INSTANCE_LOCKED"; },
          "INSTANCE_LOCKED", "The host is recording" },
        { "non-finite number", "retry", 0, "{\"a\": 1e999}", nullptr, "INVALID_PROJECT", "Project contains a non-finite number" },
        { "canonical text over 4 MB", "retry", 0, projectOverFourMegabytesWhenCanonical(), nullptr,
          "MESSAGE_TOO_LARGE", "Project exceeds the 4 MB limit" },
        { "refused by the owner's check", "retry", 0, valid, [this] { owner.validation = juce::Result::fail ("Sections need names"); },
          "VALIDATION_FAILED", "Sections need names" },
        { "refused by the apply", "retry", 0, valid,
          [this] { owner.applyHook = [] (const juce::var&) { return juce::Result::fail ("Engine refused"); }; },
          "APPLY_FAILED", "Engine refused" },
    };

    for (const auto& c : cases)
    {
        // Every field an arrange can change is reset first, so no case leaks its setup into the
        // next.
        owner.description.writable = true;
        owner.description.readOnlyReason = {};
        owner.description.readOnlyErrorCode = {};
        owner.validation = juce::Result::ok();
        owner.applyHook = nullptr;

        if (c.arrange)
            c.arrange();

        auto r = request ("set_json");
        r.set ("expectedRevision", static_cast<long long> (c.expectedRevision > 0 ? c.expectedRevision : currentRevision()));
        r.set ("changeId", c.changeId);
        // The project goes in as raw text so the 1e999 and oversized cases reach the bridge byte
        // for byte.
        const auto response = callWithProjectText (r, c.projectText);

        EXPECT_EQ (response["errorCode"].asString(), c.code) << c.name;
        EXPECT_EQ (response["errorMessage"].asString(), c.message) << c.name;
        // Refusals still echo the change id but carry no project.
        EXPECT_EQ (response["changeId"].asString(), c.changeId) << c.name;
        EXPECT_TRUE (response["project"].isNull()) << c.name;
        EXPECT_EQ (response["revision"], Json (2)) << c.name;
        EXPECT_EQ (ownerProject(), projectNamed ("First")) << c.name;
        EXPECT_EQ (Access::undo (*bridge)->afterContentRevision, undoBefore) << c.name;
        // Even the case where the apply hook runs and fails adds no id, so only successful applies
        // are recorded.
        EXPECT_EQ (owner.appliedChangeIds.size(), 1u) << c.name;
    }

    // The loop's last arrange left a failing apply hook installed; it is cleared before the retry.
    owner.description.writable = true;
    owner.validation = juce::Result::ok();
    owner.applyHook = nullptr;

    // "retry" was refused six times yet is still free; the first success takes the revision from 2
    // to 3.
    const auto retried = setProject (projectNamed ("Second"), "retry");
    EXPECT_EQ (retried["ok"], Json (true)) << retried["errorMessage"].asString();
    EXPECT_EQ (retried["revision"], Json (3));
}

TEST_F (BridgeProjectTest, UndoTakesBackOnlyTheLastChange)
{
    // A fresh bridge has no undo record.
    EXPECT_EQ (undo ("undo-0")["errorCode"].asString(), "NO_UNDO");

    ASSERT_EQ (setProject (projectNamed ("First"), "set-1")["ok"], Json (true));
    const auto afterFirst = Access::current (*bridge).contentRevision;
    ASSERT_EQ (setProject (projectNamed ("Second"), "set-2")["ok"], Json (true));
    EXPECT_EQ (currentRevision(), 3);

    auto response = undo ("undo-1");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (response["contentChanged"], Json (true));
    EXPECT_EQ (response["changeId"].asString(), "undo-1");
    EXPECT_EQ (response["project"], projectNamed ("First"));
    EXPECT_EQ (ownerProject(), projectNamed ("First"));

    // The revision never goes back; the content does.
    EXPECT_EQ (response["revision"], Json (4));
    EXPECT_EQ (Access::current (*bridge).contentRevision, afterFirst);
    EXPECT_EQ (presenceRevision(), 4);
    // The undo reaches the owner as an ordinary apply under the undo's own change id.
    EXPECT_EQ (owner.appliedChangeIds, (std::vector<juce::String> { "set-1", "set-2", "undo-1" }));

    // Only the most recent change is kept; once undone, there is nothing further to undo.
    response = undo ("undo-2");
    EXPECT_EQ (response["errorCode"].asString(), "NO_UNDO");
    EXPECT_EQ (response["errorMessage"].asString(), "No MCP change is available to undo");

    // An undo's change id is spent like any other.
    ASSERT_EQ (setProject (projectNamed ("Third"), "set-3")["ok"], Json (true));
    // "undo-1" was spent by the successful undo above, so it is refused even though a new change
    // now exists.
    EXPECT_EQ (undo ("undo-1")["errorCode"].asString(), "DUPLICATE_CHANGE");
}

TEST_F (BridgeProjectTest, UndoWaitsUntilEditorChangesAreTakenBack)
{
    ASSERT_EQ (setProject (projectNamed ("Assistant"), "set-1")["ok"], Json (true));
    const auto assistantVersion = owner.project.clone();

    owner.project = parseVar (R"({"name": "Edited by hand"})");
    auto response = undo ("undo-1");
    // The current content no longer matches what the set produced, so undo refuses rather than
    // overwrite the hand edit.
    EXPECT_EQ (response["errorCode"].asString(), "UNDO_CONFLICT");
    EXPECT_EQ (response["errorMessage"].asString(), "Project changed after the MCP update");
    EXPECT_EQ (ownerProject()["name"].asString(), "Edited by hand");

    // Same content again (at a newer revision): a stale revision is refused...
    owner.project = assistantVersion.clone();
    response = undo ("undo-1", 2);
    EXPECT_EQ (response["errorCode"].asString(), "REVISION_CONFLICT");

    // ...the current one goes through.
    response = undo ("undo-1");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    // The undo goes back to the project from before the set, the fixture's "Song".
    EXPECT_EQ (ownerProject()["name"].asString(), "Song");
}

TEST_F (BridgeProjectTest, ReadOnlyInstanceStillReadsAndValidates)
{
    ASSERT_EQ (setProject (projectNamed ("First"), "set-1")["ok"], Json (true));
    owner.description.writable = false;
    owner.description.readOnlyReason = "The host is rendering";

    auto response = setProject (projectNamed ("Second"), "set-2");
    // No readOnlyErrorCode is set here, so the default code is used; the earlier table got
    // INSTANCE_LOCKED only because it set one.
    EXPECT_EQ (response["errorCode"].asString(), "INSTANCE_READ_ONLY");
    EXPECT_EQ (response["errorMessage"].asString(), "The host is rendering");

    response = undo ("undo-1");
    EXPECT_EQ (response["errorCode"].asString(), "INSTANCE_READ_ONLY");

    owner.description.readOnlyReason = {};
    response = undo ("undo-1");
    // With an empty reason, the message falls back to the code text itself.
    EXPECT_EQ (response["errorMessage"].asString(), "INSTANCE_READ_ONLY");

    // Read-only blocks only changes: reading and validating still succeed, and validation leaves
    // the owner's project as it was.
    EXPECT_EQ (call (request ("get_json"))["ok"], Json (true));

    auto check = request ("validate_json");
    check.set ("project", projectNamed ("Third"));
    EXPECT_EQ (call (check)["ok"], Json (true));
    EXPECT_EQ (ownerProject(), projectNamed ("First"));
}

TEST_F (BridgeProjectTest, ValidateJsonChecksWithoutChanging)
{
    auto r = request ("validate_json");
    auto unsorted = Json::makeObject();
    unsorted.set ("z", 2.0);
    unsorted.set ("a", "x");
    r.set ("project", unsorted);

    auto response = call (r);
    EXPECT_EQ (response["ok"], Json (true));
    EXPECT_EQ (response["contentChanged"], Json (false));
    // The response carries the canonical form: keys sorted and 2.0 written as 2.
    EXPECT_EQ (response["project"].keys(), (std::vector<std::string> { "a", "z" }));
    EXPECT_EQ (response["project"]["z"], Json (2));
    EXPECT_EQ (response["revision"], Json (1));
    // The content revision in a validate response matches the one the fixture's instance presence
    // reports.
    EXPECT_EQ (response["contentRevision"].asString(), instance.presence["contentRevision"].asString());
    EXPECT_EQ (owner.validateCalls, 1);
    EXPECT_EQ (owner.applyCalls, 0);

    struct Case
    {
        const char* name;
        std::string projectText;
        const char* code;
        const char* message;
    };

    const Case cases[] = {
        { "infinite number", R"({"a": [1, -1e999]})", "INVALID_PROJECT", "Project contains a non-finite number" },
        { "canonical text over 4 MB", projectOverFourMegabytesWhenCanonical(), "MESSAGE_TOO_LARGE", "Project exceeds the 4 MB limit" },
        { "owner refuses", R"({"a": 1})", "VALIDATION_FAILED", "Portable Kadro project must be an object" },
    };

    // The owner refuses everything, yet the first two cases expect the bridge's own errors, so
    // those checks run before the owner is asked.
    owner.validation = juce::Result::fail ("Portable Kadro project must be an object");

    for (const auto& c : cases)
    {
        response = callWithProjectText (request ("validate_json"), c.projectText);
        EXPECT_EQ (response["errorCode"].asString(), c.code) << c.name;
        EXPECT_EQ (response["errorMessage"].asString(), c.message) << c.name;
    }

    // None of the refused validations moved the revision or reached apply.
    EXPECT_EQ (currentRevision(), 1);
    EXPECT_EQ (owner.applyCalls, 0);
}

TEST_F (BridgeProjectTest, ExportFailureBeforeAnOperationIsAnswered)
{
    // An export that is not a JSON object is refused before get_json runs, and the revision stays
    // at 1.
    owner.exportHook = [] { return juce::var ("not an object"); };
    auto response = call (request ("get_json"));
    EXPECT_EQ (response["errorCode"].asString(), "EXPORT_FAILED");
    EXPECT_EQ (response["errorMessage"].asString(), "exportJson must return a JSON object");
    EXPECT_EQ (response["revision"], Json (1));

    owner.exportHook = []
    {
        auto* object = new juce::DynamicObject();
        // The string alone fills the limit, so the key and quotes push the canonical export past
        // it.
        object->setProperty ("a", juce::String::repeatedString ("x", (int) Bridge::maxCanonicalTextBytes));
        return juce::var (object);
    };
    response = call (request ("get_json"));
    EXPECT_EQ (response["errorCode"].asString(), "MESSAGE_TOO_LARGE");
    EXPECT_EQ (response["errorMessage"].asString(), "Exported project exceeds the 4 MB limit");
}

// The owner fills in defaults on apply ("repeat": 1 is left out of its
// export); its canonicaliser lets the bridge see that as a faithful apply.
TEST_F (BridgeProjectTest, SetJsonComparesInTheOwnersExportForm)
{
    // Drops "repeat": 1, mirroring an owner that leaves defaults out of its export.
    const auto normalise = [] (const juce::var& project)
    {
        auto copy = project.clone();

        if (auto* object = copy.getDynamicObject(); object != nullptr && object->getProperty ("repeat") == juce::var (1))
            object->removeProperty ("repeat");

        return copy;
    };

    // The same normalisation serves as the owner's canonicaliser and as the form its apply stores.
    owner.canonicalizer = [=] (const juce::var& in, juce::var& out) { out = normalise (in); return juce::Result::ok(); };
    owner.applyHook = [=] (const juce::var& candidate) { owner.project = normalise (candidate); return juce::Result::ok(); };
    // The bridge is rebuilt after both hooks are set, so it starts against them.
    bridge.reset();
    startBridge();

    auto spelledOut = projectNamed ("Loop");
    spelledOut.set ("repeat", 1);

    auto response = setProject (spelledOut, "set-1");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (response["contentChanged"], Json (true));
    // The response shows the project in the owner's export form, without the default "repeat".
    EXPECT_EQ (response["project"], projectNamed ("Loop"));

    // The same project spelled the other way is no change.
    response = setProject (projectNamed ("Loop"), "set-2");
    EXPECT_EQ (response["ok"], Json (true));
    EXPECT_EQ (response["contentChanged"], Json (false));
    response = setProject (spelledOut, "set-3");
    EXPECT_EQ (response["contentChanged"], Json (false));
    EXPECT_EQ (owner.applyCalls, 1);

    // Undo succeeds because the current project still matches the applied form exactly, so nothing
    // reads as an editor change.
    response = undo ("undo-1");
    EXPECT_EQ (response["ok"], Json (true)) << response["errorMessage"].asString();
    EXPECT_EQ (ownerProject()["name"].asString(), "Song");
}

} // namespace KadroTest
