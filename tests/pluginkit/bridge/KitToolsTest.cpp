// The processor's kit tools against a real processor in a temporary home:
// both engines, the user kit folder, the kit change signals and every outcome
// and message of the seven tools.

#include "support/HostNoticeListener.h"
#include "engine/ProcessorHarness.h"
#include "support/TestBuilders.h"
#include "model/JsonText.h"
#include "model/KitValidation.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
using DeviceProfiles::DeviceProfile;
using DeviceProfiles::DeviceProfileManager;
using KadroTest::ProcessorHarness;
using KadroTest::makeTwoNoteKit;

// Renders a var as single-line JSON so whole payloads can be compared as one string. The expected
// strings below show its spacing, with ", " between members and ": " after keys, as in {"valid":
// true, "errors": []}.
juce::String text (const juce::var& value) { return Kadro::JsonText::toSingleLine (value); }

// Returns property names in the object's own order and an empty list for anything that is not an
// object. The tests compare against exact vectors, so an extra, missing or reordered field fails
// them.
std::vector<juce::String> keysOf (const juce::var& value)
{
    std::vector<juce::String> keys;
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.push_back (property.name.toString());
    return keys;
}

// A kit's JSON without its id: what the tools take as "profile".
juce::var profileOf (const DeviceProfile& kit)
{
    // The id has to go because the validator refuses a profile that carries one. The validate test
    // puts it back and gets "Profile contains unsupported fields". The next line assumes toJson
    // yields an object.
    auto json = kit.toJson();
    json.getDynamicObject()->removeProperty ("id");
    return json;
}

// The user kit's file is the user profile directory plus the id and ".json". The tests read this
// path to see what the tools wrote or deleted.
juce::File kitFile (const juce::String& id) { return DeviceProfileManager::getUserProfileDirectory().getChildFile (id + ".json"); }

void writeKitFile (const DeviceProfile& kit)
{
    // A fatal assertion inside a void helper returns only from the helper. The calling test goes
    // on after a failed write.
    ASSERT_TRUE (DeviceProfileManager::getUserProfileDirectory().createDirectory());
    ASSERT_TRUE (kitFile (kit.id).replaceWithText (Kadro::JsonText::toMultiLine (kit.toJson())));
}

using KadroTest::HostListener;

// Collects both the Result of handleMcpProductResource (ok, message) and its three out-parameters
// (payload, code, changed) in one value.
struct Outcome
{
    bool ok = false;
    juce::String message;
    juce::var payload;
    juce::String code;
    bool changed = false;
};

class KitToolsTest : public ::testing::Test
{
protected:
    // The listener is registered for the whole test, so the counts from hostStateChanges are
    // cumulative from here on.
    void SetUp() override { processor().addListener (&host); }
    void TearDown() override { processor().removeListener (&host); }

    KadroAudioProcessor& processor() { return *harness.processor; }

    // The notices the host got, once the changes marked so far were told.
    int hostStateChanges()
    {
        // Pending state changes are pushed out first, so a change marked by the last tool call is
        // counted. The count is a running total for the test, not a delta.
        processor().flushStateChange();
        return host.notices;
    }

    // The out-parameters are seeded with values no tool should leave behind: code "stale" and
    // changed true. expectFailure demands the real code and changed false, so a tool that forgets
    // to set them is caught. The default payload is an empty object, not void, so "missing member"
    // cases reach the tool's own checks.
    Outcome run (const juce::String& operation, const juce::var& payload = juce::var (new juce::DynamicObject()))
    {
        Outcome outcome;
        outcome.code = "stale";
        outcome.changed = true;
        const auto result = processor().handleMcpProductResource (operation, payload, outcome.payload, outcome.code,
                                                                  outcome.changed);
        outcome.ok = result.wasOk();
        outcome.message = result.getErrorMessage();
        return outcome;
    }

    // Every refusal is checked on all four points at once. A refused call must also report changed
    // false. The context string names the operation or case in a failure message.
    static void expectFailure (const Outcome& outcome, const char* code, const char* message, const std::string& context = {})
    {
        EXPECT_FALSE (outcome.ok) << context;
        EXPECT_EQ (outcome.code, code) << context;
        EXPECT_EQ (outcome.message, message) << context;
        EXPECT_FALSE (outcome.changed) << context;
    }

    // setProperty overwrites, so a key given twice keeps its last value. The withRevision lambda
    // below relies on this to let extras override the defaults.
    juce::var payload (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto* object = new juce::DynamicObject();
        for (const auto& [key, value] : members)
            object->setProperty (key, value);
        return juce::var (object);
    }

    // The processor's kit generation counter. The tests compare it to before + 1 to prove exactly
    // one announcement of a change to the kit set, or to before to prove none.
    juce::uint64 generation() { return processor().kitGeneration.load(); }

    // Reads the revision from the live engine's snapshot rather than from the file. For an unknown
    // id it falls back to a default DeviceProfile's revision.
    juce::String revisionOf (const juce::String& id)
    {
        return processor().liveEngine.getDeviceProfileSnapshot (id).value_or (DeviceProfile()).getRevision();
    }

    // The live and playback engines are checked separately, because a switch must reach both.
    void expectActiveEverywhere (const juce::String& id)
    {
        EXPECT_EQ (processor().liveEngine.getActiveDeviceProfileId(), id);
        EXPECT_EQ (processor().playbackEngine.getActiveDeviceProfileId(), id);
    }

    // Members are destroyed in reverse order, so host goes before harness. TearDown has already
    // detached it from the processor by then.
    ProcessorHarness harness;
    HostListener host;
};

//==============================================================================
TEST_F (KitToolsTest, ListReportsEveryKitInStoreOrder)
{
    // No arguments are needed; the default empty-object payload is enough for the list tool.
    auto outcome = run ("kadro_list_output_profiles");
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_FALSE (outcome.changed);
    // The exact order of the top-level keys is part of the contract, not only their presence.
    EXPECT_EQ (keysOf (outcome.payload), (std::vector<juce::String> { "activeProfileId", "profiles" }));
    EXPECT_EQ (outcome.payload["activeProfileId"].toString(), "gm_standard");

    const auto* profiles = outcome.payload["profiles"].getArray();
    ASSERT_NE (profiles, nullptr);
    // A fresh temporary home holds only the factory kits, 28 of them, in store order with
    // gm_standard first and multi_channel second.
    ASSERT_EQ (profiles->size(), 28);
    EXPECT_EQ ((*profiles)[0]["profileId"].toString(), "gm_standard");
    EXPECT_EQ ((*profiles)[1]["profileId"].toString(), "multi_channel");

    int active = 0;
    for (const auto& record : *profiles)
    {
        // Every record has the same five keys, and its "profile" omits the id in the form
        // profileOf produces.
        EXPECT_EQ (keysOf (record), (std::vector<juce::String> { "profileId", "revision", "isFactory", "isActive", "profile" }));
        EXPECT_TRUE (static_cast<bool> (record["isFactory"]));
        EXPECT_EQ (keysOf (record["profile"]), (std::vector<juce::String> { "name", "vendor", "description", "instruments" }));
        // The listed revision must equal the live engine's. Its 64 characters match the length of
        // a hex-written SHA-256 digest, the form the update tool demands of expectedRevision.
        EXPECT_EQ (record["revision"].toString(), revisionOf (record["profileId"].toString()));
        EXPECT_EQ (record["revision"].toString().length(), 64);
        active += static_cast<bool> (record["isActive"]) ? 1 : 0;
    }
    // Exactly one record may claim to be active.
    EXPECT_EQ (active, 1);

    // A kit written by another instance is picked up first, and announced.
    const auto before = generation();
    // Writing the file straight into the user directory stands for a save by another instance. The
    // next list call must rescan and pick it up.
    writeKitFile (makeTwoNoteKit ("user_other", "Another Instance's Kit"));
    outcome = run ("kadro_list_output_profiles");
    ASSERT_EQ (outcome.payload["profiles"].getArray()->size(), 29);
    // The rescan bumps the generation once. It tells the host nothing, since only a switch of the
    // active kit counts as host state.
    EXPECT_EQ (generation(), before + 1);
    EXPECT_EQ (hostStateChanges(), 0);   // the active kit did not change

    bool found = false;
    // The flag is reassigned on each match, so the last record with this id decides. The
    // expectation holds only if that record is a user kit and inactive.
    for (const auto& record : *outcome.payload["profiles"].getArray())
        if (record["profileId"] == juce::var ("user_other"))
            found = ! static_cast<bool> (record["isFactory"]) && ! static_cast<bool> (record["isActive"]);
    EXPECT_TRUE (found);
}

TEST_F (KitToolsTest, ProfileIdIsARequiredTrimmedString)
{
    // These four tools all take a profileId, and they share its checks and messages.
    for (const char* operation : { "kadro_get_output_profile", "kadro_update_output_profile", "kadro_delete_output_profile",
                                   "kadro_set_active_output_profile" })
    {
        // Absent, numeric, blank and boolean ids all give the same refusal. "   " counts as
        // missing once trimmed.
        for (const auto& value : { juce::var(), juce::var (5), juce::var ("   "), juce::var (true) })
        {
            // A void value is never stored; the missing case sends an object without the key
            // instead.
            const auto outcome = run (operation, value.isVoid() ? payload ({}) : payload ({ { "profileId", value } }));
            expectFailure (outcome, "INVALID_REQUEST", "profileId is required", operation);
            // A refused id leaves the payload out-parameter untouched, still void.
            EXPECT_TRUE (outcome.payload.isVoid()) << operation;
        }

        // A well-formed id that names no kit gets its own code, distinct from a malformed one.
        expectFailure (run (operation, payload ({ { "profileId", "no_such_kit" } })), "OUTPUT_PROFILE_NOT_FOUND",
                       "Output profile does not exist", operation);
    }

    // Spaces and a tab around the id are trimmed before the lookup, so the record reports the bare
    // id.
    const auto outcome = run ("kadro_get_output_profile", payload ({ { "profileId", "  multi_channel \t" } }));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_EQ (outcome.payload["profileId"].toString(), "multi_channel");
    EXPECT_FALSE (static_cast<bool> (outcome.payload["isActive"]));
    EXPECT_EQ (outcome.payload["revision"].toString(), revisionOf ("multi_channel"));
}

TEST_F (KitToolsTest, ValidateReportsEveryProblemAndAlwaysSucceeds)
{
    // A call with no "profile" member still succeeds. The problem is reported inside the payload,
    // located at the root path "$".
    auto outcome = run ("kadro_validate_output_profile");
    ASSERT_TRUE (outcome.ok);
    EXPECT_EQ (text (outcome.payload), R"({"valid": false, "errors": [{"path": "$", "message": "Profile must be a JSON object"}]})");

    // Putting the id back is enough to make a known-good kit invalid.
    auto broken = profileOf (makeTwoNoteKit ("x", "Broken"));
    broken.getDynamicObject()->setProperty ("id", "x");
    outcome = run ("kadro_validate_output_profile", payload ({ { "profile", broken } }));
    ASSERT_TRUE (outcome.ok);
    EXPECT_FALSE (static_cast<bool> (outcome.payload["valid"]));
    EXPECT_EQ (text (outcome.payload["errors"]), R"([{"path": "$", "message": "Profile contains unsupported fields"}])");

    // A record's profile is valid as it stands.
    const auto record = run ("kadro_get_output_profile", payload ({ { "profileId", "gm_standard" } })).payload;
    outcome = run ("kadro_validate_output_profile", payload ({ { "profile", record["profile"] } }));
    EXPECT_EQ (text (outcome.payload), R"({"valid": true, "errors": []})");
}

TEST_F (KitToolsTest, CreateChecksTheProfileFirstAndWritesAUserKit)
{
    // The 3 shows up at the end of this test as the playback engine's BD channel, once a copy of
    // this kit is active.
    const auto profile = profileOf (makeTwoNoteKit ("ignored", "Assistant Kit", 3));
    // clone gives an independent object, so adding "extra" leaves profile itself valid.
    auto invalid = profile.clone();
    invalid.getDynamicObject()->setProperty ("extra", 1);

    // The profile is checked before the flag.
    auto outcome = run ("kadro_create_output_profile", payload ({ { "profile", invalid }, { "activate", "yes" } }));
    expectFailure (outcome, "VALIDATION_FAILED", "Profile contains unsupported fields");
    EXPECT_FALSE (static_cast<bool> (outcome.payload["valid"]));
    EXPECT_EQ (outcome.payload["errors"].getArray()->size(), 1);

    // With a valid profile, a non-boolean "activate" is refused in its own right.
    expectFailure (run ("kadro_create_output_profile", payload ({ { "profile", profile }, { "activate", "yes" } })),
                   "INVALID_REQUEST", "activate must be a boolean");
    // Neither refusal may leave a file behind. The directory may not even exist yet, which also
    // passes.
    EXPECT_FALSE (DeviceProfileManager::getUserProfileDirectory().exists()
                  && DeviceProfileManager::getUserProfileDirectory().getNumberOfChildFiles (juce::File::findFiles) > 0);

    // Created, not activated.
    auto before = generation();
    // Leaving "activate" out creates the kit without switching to it.
    outcome = run ("kadro_create_output_profile", payload ({ { "profile", profile } }));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_TRUE (outcome.changed);
    EXPECT_EQ (keysOf (outcome.payload), (std::vector<juce::String> { "activeProfileId", "profile", "contentChanged" }));
    EXPECT_EQ (outcome.payload["activeProfileId"].toString(), "gm_standard");
    EXPECT_TRUE (static_cast<bool> (outcome.payload["contentChanged"]));

    const auto record = outcome.payload["profile"];
    const auto id = record["profileId"].toString();
    // The new id is "user_" followed by 32 lowercase hex digits. The "ignored" id given to
    // makeTwoNoteKit was removed by profileOf and plays no part.
    EXPECT_TRUE (std::regex_match (id.toStdString(), std::regex ("user_[0-9a-f]{32}"))) << id;
    EXPECT_FALSE (static_cast<bool> (record["isFactory"]));
    EXPECT_FALSE (static_cast<bool> (record["isActive"]));
    // The stored profile reads back exactly as sent.
    EXPECT_EQ (text (record["profile"]), text (profile));
    EXPECT_TRUE (kitFile (id).existsAsFile());
    // The new kit reaches the playback engine even though it is not active.
    EXPECT_TRUE (processor().playbackEngine.getDeviceProfileSnapshot (id).has_value());
    expectActiveEverywhere ("gm_standard");
    EXPECT_EQ (generation(), before + 1);
    // Creating an inactive kit gives one generation bump but no host notice.
    EXPECT_EQ (hostStateChanges(), 0);

    // Created and activated: both engines switch, and the host hears of it.
    before = generation();
    // The same profile sent again yields a second, separate kit with a fresh id. Profiles are not
    // deduplicated.
    outcome = run ("kadro_create_output_profile", payload ({ { "profile", profile }, { "activate", true } }));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    const auto second = outcome.payload["profile"]["profileId"].toString();
    EXPECT_NE (second, id);
    EXPECT_EQ (outcome.payload["activeProfileId"].toString(), second);
    EXPECT_TRUE (static_cast<bool> (outcome.payload["profile"]["isActive"]));
    expectActiveEverywhere (second);
    EXPECT_EQ (processor().playbackEngine.getMidiChannelMapSnapshot().at (Kadro::Instrument::BD), 3);
    EXPECT_EQ (generation(), before + 1);
    // The switch gives one host notice, while the generation still moves by just one for the whole
    // call.
    EXPECT_EQ (hostStateChanges(), 1);
}

TEST_F (KitToolsTest, UpdateNeedsTheRevisionItReadAndLeavesFactoryKitsAlone)
{
    // A user kit on disk is picked up by the first get, with no create needed.
    writeKitFile (makeTwoNoteKit ("user_a", "Kit A"));
    const auto record = run ("kadro_get_output_profile", payload ({ { "profileId", "user_a" } })).payload;
    const auto revision = record["revision"].toString();
    const auto gmRecord = run ("kadro_get_output_profile", payload ({ { "profileId", "gm_standard" } })).payload;

    // renamed is a valid edit. invalid differs only by a numeric name, so a refusal of it can come
    // only from validation.
    auto renamed = record["profile"].clone();
    renamed.getDynamicObject()->setProperty ("name", "Kit A, renamed");
    auto invalid = renamed.clone();
    invalid.getDynamicObject()->setProperty ("name", juce::var (5));

    struct Case
    {
        const char* name;
        juce::var payload;
        const char* code;
        juce::String message;
    };

    // The cases also fix the order of checks. The factory kit is refused even with its correct
    // revision. A revision's form is checked before it is compared. A correct revision gets past
    // the conflict check to profile validation. The "63 digits" case is the real revision minus
    // one character. The validation message is taken from validateOutputProfileJson itself, so the
    // test holds whatever its wording.
    const Case cases[] = {
        { "factory kit", payload ({ { "profileId", "gm_standard" }, { "expectedRevision", gmRecord["revision"] }, { "profile", gmRecord["profile"] } }),
          "FACTORY_PROFILE_READ_ONLY", "Factory output profiles cannot be changed" },
        { "no revision", payload ({ { "profileId", "user_a" }, { "profile", renamed } }),
          "EXPECTED_REVISION_REQUIRED", "expectedRevision must be a SHA-256 revision" },
        { "63 digits", payload ({ { "profileId", "user_a" }, { "expectedRevision", revision.dropLastCharacters (1) }, { "profile", renamed } }),
          "EXPECTED_REVISION_REQUIRED", "expectedRevision must be a SHA-256 revision" },
        { "not hexadecimal", payload ({ { "profileId", "user_a" }, { "expectedRevision", juce::String::repeatedString ("g", 64) }, { "profile", renamed } }),
          "EXPECTED_REVISION_REQUIRED", "expectedRevision must be a SHA-256 revision" },
        { "another revision", payload ({ { "profileId", "user_a" }, { "expectedRevision", juce::String::repeatedString ("a", 64) }, { "profile", renamed } }),
          "REVISION_CONFLICT", "Output profile changed after it was read" },
        { "invalid profile", payload ({ { "profileId", "user_a" }, { "expectedRevision", revision }, { "profile", invalid } }),
          "VALIDATION_FAILED", validateOutputProfileJson (invalid).front().message },
    };

    // The file's text is kept so the test can show that no refused case rewrote it.
    const auto fileBefore = kitFile ("user_a").loadFileAsString();

    for (const auto& c : cases)
    {
        const auto outcome = run ("kadro_update_output_profile", c.payload);
        EXPECT_FALSE (outcome.ok) << c.name;
        EXPECT_EQ (outcome.code, c.code) << c.name;
        EXPECT_EQ (outcome.message, c.message) << c.name;
        // Only a validation refusal carries a payload, the validator's report object. All other
        // refusals leave it void.
        EXPECT_EQ (outcome.code == "VALIDATION_FAILED", outcome.payload.isObject()) << c.name;
    }
    EXPECT_EQ (kitFile ("user_a").loadFileAsString(), fileBefore);

    // The record sent back unchanged, with the revision in upper case:
    // nothing to write.
    const auto before = generation();
    // The revision is compared without regard to case. Identical content is a no-op: changed
    // false, the same revision, no generation bump, and the file untouched.
    auto outcome = run ("kadro_update_output_profile", payload ({ { "profileId", "user_a" }, { "expectedRevision", revision.toUpperCase() },
                                                                  { "profile", record["profile"] } }));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_FALSE (outcome.changed);
    EXPECT_FALSE (static_cast<bool> (outcome.payload["contentChanged"]));
    EXPECT_EQ (outcome.payload["profile"]["revision"].toString(), revision);
    EXPECT_EQ (generation(), before);
    EXPECT_EQ (kitFile ("user_a").loadFileAsString(), fileBefore);

    // A real edit gives a new revision that the live engine also reports, and it reaches the
    // playback engine too. The host hears nothing, because user_a is not active.
    outcome = run ("kadro_update_output_profile", payload ({ { "profileId", "user_a" }, { "expectedRevision", revision }, { "profile", renamed } }));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_TRUE (outcome.changed);
    EXPECT_EQ (outcome.payload["profile"]["profile"]["name"].toString(), "Kit A, renamed");
    EXPECT_NE (outcome.payload["profile"]["revision"].toString(), revision);
    EXPECT_EQ (outcome.payload["profile"]["revision"].toString(), revisionOf ("user_a"));
    EXPECT_EQ (processor().playbackEngine.getDeviceProfileSnapshot ("user_a")->name, "Kit A, renamed");
    EXPECT_EQ (generation(), before + 1);
    EXPECT_EQ (hostStateChanges(), 0);

    // The old revision is stale now.
    expectFailure (run ("kadro_update_output_profile", payload ({ { "profileId", "user_a" }, { "expectedRevision", revision },
                                                                  { "profile", record["profile"] } })),
                   "REVISION_CONFLICT", "Output profile changed after it was read");
}

TEST_F (KitToolsTest, UpdateOfTheActiveKitReachesPlaybackAndTheHost)
{
    // The 5 is the BD channel before the edit, and the update moves it to 10.
    writeKitFile (makeTwoNoteKit ("user_a", "Kit A", 5));
    ASSERT_TRUE (processor().activateDeviceProfile ("user_a", false, false));
    const auto record = run ("kadro_get_output_profile", payload ({ { "profileId", "user_a" } })).payload;

    auto moved = record["profile"].clone();
    // A var copy from operator[] still points at the clone's nested objects, so this setProperty
    // edits moved itself.
    moved["instruments"]["BD"].getDynamicObject()->setProperty ("channel", 10);

    const auto outcome = run ("kadro_update_output_profile", payload ({ { "profileId", "user_a" }, { "expectedRevision", record["revision"] },
                                                                        { "profile", moved } }));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    // An edit to the active kit changes both engines' channel maps and counts as a host state
    // change.
    EXPECT_EQ (processor().liveEngine.getMidiChannelMapSnapshot().at (Kadro::Instrument::BD), 10);
    EXPECT_EQ (processor().playbackEngine.getMidiChannelMapSnapshot().at (Kadro::Instrument::BD), 10);
    EXPECT_EQ (hostStateChanges(), 1);
}

TEST_F (KitToolsTest, AKitChangedOnDiskSinceItWasReadIsAConflict)
{
    writeKitFile (makeTwoNoteKit ("user_a", "Kit A"));
    const auto record = run ("kadro_get_output_profile", payload ({ { "profileId", "user_a" } })).payload;

    // Another instance saves the kit meanwhile.
    writeKitFile (makeTwoNoteKit ("user_a", "Kit A, from elsewhere"));
    const auto before = generation();

    // Update and delete both compare against the kit as it now is on disk and refuse the stale
    // revision. The extra "profile" member does not change the delete refusal.
    for (const char* operation : { "kadro_update_output_profile", "kadro_delete_output_profile" })
        expectFailure (run (operation, payload ({ { "profileId", "user_a" }, { "expectedRevision", record["revision"] },
                                                  { "profile", record["profile"] } })),
                       "REVISION_CONFLICT", "Output profile changed after it was read", operation);

    // Two calls produce one bump, because the second finds nothing new on disk.
    EXPECT_EQ (generation(), before + 1);   // the entry refresh noticed the new file
    EXPECT_TRUE (kitFile ("user_a").existsAsFile());
}

TEST_F (KitToolsTest, DeleteRefusesFactoryKitsAndNeedsAReplacementForTheActiveKit)
{
    writeKitFile (makeTwoNoteKit ("user_a", "Kit A"));
    writeKitFile (makeTwoNoteKit ("user_b", "Kit B"));
    // user_a is made active so the replacement rules for the active kit apply.
    ASSERT_TRUE (processor().activateDeviceProfile ("user_a", false, false));
    const auto revision = revisionOf ("user_a");
    // Every delete below targets user_a with its current revision, and the extras are layered on
    // top.
    const auto withRevision = [&] (std::initializer_list<std::pair<const char*, juce::var>> extra)
    {
        auto p = payload ({ { "profileId", "user_a" }, { "expectedRevision", revision } });
        for (const auto& [key, value] : extra)
            p.getDynamicObject()->setProperty (key, value);
        return p;
    };

    // A factory kit is refused even with its correct revision. The message says "deleted" where
    // the update refusal says "changed".
    expectFailure (run ("kadro_delete_output_profile", payload ({ { "profileId", "gm_standard" }, { "expectedRevision", revisionOf ("gm_standard") } })),
                   "FACTORY_PROFILE_READ_ONLY", "Factory output profiles cannot be deleted");
    // A replacement of the wrong type is refused as a malformed request before any lookup.
    expectFailure (run ("kadro_delete_output_profile", withRevision ({ { "replacementProfileId", 7 } })),
                   "INVALID_REQUEST", "replacementProfileId must be a string");
    // The replacement is trimmed before it is compared with the kit being deleted.
    expectFailure (run ("kadro_delete_output_profile", withRevision ({ { "replacementProfileId", " user_a " } })),
                   "INVALID_REPLACEMENT_PROFILE", "Replacement profile must differ from the deleted profile");
    // A replacement naming no kit gets the not-found code with its own message.
    expectFailure (run ("kadro_delete_output_profile", withRevision ({ { "replacementProfileId", "user_gone" } })),
                   "OUTPUT_PROFILE_NOT_FOUND", "Replacement output profile does not exist");
    // An empty replacement counts the same as a missing one.
    expectFailure (run ("kadro_delete_output_profile", withRevision ({})),
                   "OUTPUT_PROFILE_REPLACEMENT_REQUIRED", "This output profile is active; select a replacement before deleting it");
    expectFailure (run ("kadro_delete_output_profile", withRevision ({ { "replacementProfileId", "" } })),
                   "OUTPUT_PROFILE_REPLACEMENT_REQUIRED", "This output profile is active; select a replacement before deleting it");
    // None of the refusals deleted the file or moved the active kit.
    EXPECT_TRUE (kitFile ("user_a").existsAsFile());
    expectActiveEverywhere ("user_a");

    // With a replacement: switched, then deleted.
    const auto before = generation();
    // The replacement is switched on first and the kit is deleted after that.
    auto outcome = run ("kadro_delete_output_profile", withRevision ({ { "replacementProfileId", "multi_channel" } }));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_TRUE (outcome.changed);
    EXPECT_EQ (text (outcome.payload), R"({"activeProfileId": "multi_channel", "profileId": "user_a", "deleted": true, "contentChanged": true})");
    EXPECT_FALSE (kitFile ("user_a").exists());
    EXPECT_FALSE (processor().playbackEngine.getDeviceProfileSnapshot ("user_a").has_value());
    expectActiveEverywhere ("multi_channel");
    // The whole delete, switch included, moves the generation by one and sends one host notice.
    EXPECT_EQ (generation(), before + 1);
    EXPECT_EQ (hostStateChanges(), 1);

    // A replacement named for a kit that is not active must exist, but stays off.
    outcome = run ("kadro_delete_output_profile", payload ({ { "profileId", "user_b" }, { "expectedRevision", revisionOf ("user_b") },
                                                            { "replacementProfileId", "gm_standard" } }));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_EQ (outcome.payload["activeProfileId"].toString(), "multi_channel");
    expectActiveEverywhere ("multi_channel");
    EXPECT_EQ (hostStateChanges(), 1);
}

// The engine's copy of the active kit carries the row channels set in the
// editor, so a revision read from it passes the first check but not the one
// against the stored file: the replacement that was already switched on is
// taken back.
TEST_F (KitToolsTest, DeleteThatFailsAfterTheSwitchPutsTheKitBack)
{
    writeKitFile (makeTwoNoteKit ("user_a", "Kit A", 5));
    ASSERT_TRUE (processor().activateDeviceProfile ("user_a", false, false));
    // Only the live engine's copy gets BD channel 9, so its revision no longer matches the file,
    // which still has 5.
    processor().liveEngine.setMidiChannelMap ({ { Kadro::Instrument::BD, 9 } });
    const auto engineRevision = revisionOf ("user_a");

    // The replacement gm_standard is already switched in when the file check fails. The checks
    // that follow show it was switched back and nothing was deleted.
    expectFailure (run ("kadro_delete_output_profile", payload ({ { "profileId", "user_a" }, { "expectedRevision", engineRevision },
                                                                  { "replacementProfileId", "gm_standard" } })),
                   "REVISION_CONFLICT", "Output profile changed after it was read");
    expectActiveEverywhere ("user_a");
    EXPECT_TRUE (kitFile ("user_a").existsAsFile());
}

TEST_F (KitToolsTest, SetActiveChecksFlagsBeforeAnythingChanges)
{
    // Flags of the wrong type are refused for the active kit and for an inactive one alike.
    // Nothing is switched before the flags pass.
    expectFailure (run ("kadro_set_active_output_profile", payload ({ { "profileId", "gm_standard" }, { "preserveForRollback", "yes" } })),
                   "INVALID_REQUEST", "profile activation flags must be booleans");
    expectFailure (run ("kadro_set_active_output_profile", payload ({ { "profileId", "multi_channel" }, { "restoreSavedNoteLayers", 1 } })),
                   "INVALID_REQUEST", "profile activation flags must be booleans");

    // Already active: nothing to do and nothing announced.
    auto before = generation();
    // Asking for the kit that is already active succeeds with contentChanged false and no
    // generation bump.
    auto outcome = run ("kadro_set_active_output_profile", payload ({ { "profileId", "gm_standard" } }));
    ASSERT_TRUE (outcome.ok);
    EXPECT_FALSE (outcome.changed);
    EXPECT_EQ (text (outcome.payload), R"({"activeProfileId": "gm_standard", "contentChanged": false})");
    EXPECT_EQ (generation(), before);

    // Zeroing the timestamp lets the test see that a real switch stamps it again.
    processor().lastOutsideUpdateMs.store (0);
    // The id is trimmed, and both flags are accepted as booleans.
    outcome = run ("kadro_set_active_output_profile", payload ({ { "profileId", " multi_channel " }, { "preserveForRollback", true },
                                                                 { "restoreSavedNoteLayers", false } }));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_TRUE (outcome.changed);
    EXPECT_EQ (text (outcome.payload), R"({"activeProfileId": "multi_channel", "contentChanged": true})");
    expectActiveEverywhere ("multi_channel");
    EXPECT_EQ (generation(), before + 1);
    // A real switch stamps the outside-update time and sends exactly one host notice.
    EXPECT_NE (processor().lastOutsideUpdateMs.load(), 0u);
    EXPECT_EQ (hostStateChanges(), 1);
}

TEST_F (KitToolsTest, OtherOperationsAreRefused)
{
    // An unknown tool name gets UNSUPPORTED_OPERATION with a fixed message.
    expectFailure (run ("kadro_rename_output_profile"), "UNSUPPORTED_OPERATION", "Unsupported Kadro output profile operation");
    // Matching is case-sensitive: the upper-case spelling of a real tool is refused as unknown.
    expectFailure (run ("KADRO_LIST_OUTPUT_PROFILES"), "UNSUPPORTED_OPERATION", "Unsupported Kadro output profile operation");
}
} // namespace
