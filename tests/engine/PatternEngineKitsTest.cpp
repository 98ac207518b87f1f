#include "engine/PatternEngine.h"
#include "model/JsonText.h"
#include "tests/support/FileChecks.h"
#include "tests/support/FullDisk.h"
#include "pluginkit/services/UserProcessLock.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBuilders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using DeviceProfiles::DeviceProfile;
using DeviceProfiles::DeviceProfileManager;
using Kadro::Instrument;

namespace
{
using Flags = std::vector<bool>;
using KadroTest::modeOf;

// Environment variable that makes the kit saver test run as the second
// process of the two-process save test (it holds the number of saves).
constexpr const char* saverRoleVariable = "KADRO_TEST_KIT_SAVER_SAVES";

// A user kit with a kick row (note 36 on bdChannel) and a snare row (the
// given notes on channel 4).
DeviceProfile kickAndSnareKit (const juce::String& id, const juce::String& name, int bdChannel = 3,
                               const std::vector<int>& snNotes = { 38, 40 })
{
    return KadroTest::makeKit (id, name).row (Instrument::BD, { 36 }, bdChannel, { "Kick" }).row (Instrument::SN, snNotes, 4);
}

juce::File kitFolder() { return DeviceProfileManager::getUserProfileDirectory(); }

// Writes a kit file directly, the way another process or the user would.
void writeKitFile (const juce::String& fileName, const DeviceProfile& kit)
{
    ASSERT_TRUE (kitFolder().createDirectory());
    ASSERT_TRUE (kitFolder().getChildFile (fileName).replaceWithText (Kadro::JsonText::toMultiLine (kit.toJson())));
}

std::optional<DeviceProfile> readStoredKit (const juce::String& id)
{
    juce::var json;
    if (! Kadro::JsonText::parse (DeviceProfileManager::getUserProfileFile (id).loadFileAsString(), json) || ! json.isObject())
        return std::nullopt;
    return DeviceProfile::fromJson (json);
}

bool hasUserKit (const PatternEngine& engine, const juce::String& id)
{
    const juce::SpinLock::ScopedLockType lock (engine.engineLock);
    return std::any_of (engine.profileManager.profiles.begin(), engine.profileManager.profiles.end(),
                        [&id] (const DeviceProfile& p) { return ! p.isFactory && p.id == id; });
}

juce::StringArray folderEntries() { return KadroTest::namesIn (kitFolder()); }

Flags layerOf (const PatternEngine& engine, Instrument row)
{
    const auto layers = engine.getNoteLayerMapSnapshot();
    const auto found = layers.find (row);
    return found != layers.end() ? found->second : Flags {};
}

// Adds one to the number kept as the kit's name, retrying until the save
// goes through; the expected revision makes read-change-write safe only
// when the check and the write happen under the store lock. Returns false
// when a save fails for another reason than a changed kit.
bool addOneToCounterKit (PatternEngine& engine, const juce::String& id)
{
    for (int attempt = 0; attempt < 100000; ++attempt)
    {
        const auto stored = readStoredKit (id);
        if (! stored.has_value())
            return false;

        auto next = *stored;
        next.isFactory = false;
        next.name = juce::String (stored->name.getIntValue() + 1);

        bool changedElsewhere = false;
        if (engine.saveUserDeviceProfile (next, stored->getRevision(), &changedElsewhere, false))
            return true;
        if (! changedElsewhere)
            return false;
    }
    return false;
}

class PatternEngineKitsTest : public ::testing::Test
{
protected:
    KadroTest::ScopedTempHome home;
};
} // namespace

//==============================================================================
TEST_F (PatternEngineKitsTest, SwitchingKitsKeepsLayersForRollback)
{
    writeKitFile ("kit_b.json", kickAndSnareKit ("kit_b", "Kit B"));
    PatternEngine engine;

    engine.setMidiMapping (Instrument::SN, 40); // gm_standard: leave the default
    const auto gmLayers = engine.getNoteLayerMapSnapshot();

    EXPECT_FALSE (engine.trySetActiveDeviceProfile ("missing", true, true));
    EXPECT_EQ (engine.getActiveDeviceProfileId(), "gm_standard");
    EXPECT_EQ (engine.getNoteLayerMapSnapshot(), gmLayers);
    EXPECT_TRUE (engine.savedNoteLayerStates.empty());

    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("kit_b", true, false));
    EXPECT_EQ (engine.savedNoteLayerStates.count ("gm_standard"), 1u);
    EXPECT_EQ (layerOf (engine, Instrument::SN), (Flags { true, false }));

    // Back without restoring: defaults, and the kept entry stays.
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("gm_standard", false, false));
    EXPECT_EQ (layerOf (engine, Instrument::SN), (Flags { true, false, false, false }));
    EXPECT_EQ (engine.savedNoteLayerStates.count ("gm_standard"), 1u);

    // Back with restoring: exactly the layers that were left, entry gone.
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("kit_b", false, false));
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("gm_standard", false, true));
    EXPECT_EQ (engine.getNoteLayerMapSnapshot(), gmLayers);
    EXPECT_EQ (engine.savedNoteLayerStates.count ("gm_standard"), 0u);

    // Both flags on the active kit keep its layers.
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("gm_standard", true, true));
    EXPECT_EQ (engine.getNoteLayerMapSnapshot(), gmLayers);

    const auto snapshot = engine.getDeviceProfileSnapshot ("kit_b");
    ASSERT_TRUE (snapshot.has_value());
    EXPECT_EQ (snapshot->name, "Kit B");
    EXPECT_FALSE (engine.getDeviceProfileSnapshot ("missing").has_value());
}

TEST_F (PatternEngineKitsTest, RefreshFollowsTheFolder)
{
    writeKitFile ("live.json", kickAndSnareKit ("live", "Live"));
    PatternEngine engine;
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("live", false, false));
    engine.setMidiMapping (Instrument::SN, 40);
    const auto chosen = engine.getNoteLayerMapSnapshot();

    bool changed = true;
    EXPECT_FALSE (engine.refreshDeviceProfilesIfChanged (&changed, true));
    EXPECT_FALSE (changed);

    // Only the modification time changed: the bytes decide.
    const auto file = kitFolder().getChildFile ("live.json");
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (5)));
    changed = true;
    EXPECT_FALSE (engine.refreshDeviceProfilesIfChanged (&changed, true));
    EXPECT_FALSE (changed);

    struct Step
    {
        const char* what;
        DeviceProfile onDisk;
        bool keepChannels;
        bool expectChanged;
        bool expectLayersKept;
        int expectBdChannel;
        int expectSnChannel;
    };

    auto renamed = kickAndSnareKit ("live", "Renamed");
    renamed.instruments[Instrument::SN].notes[1].name = "Other label";

    auto onlyBd = kickAndSnareKit ("live", "Renamed", 5);
    onlyBd.instruments.erase (Instrument::SN);

    const Step steps[] = {
        { "name and label changed", renamed, true, false, true, 3, 4 },
        { "channel changed, engine channels kept", kickAndSnareKit ("live", "Renamed", 9), true, false, true, 3, 4 },
        { "channel changed and taken", kickAndSnareKit ("live", "Renamed", 11), false, true, true, 11, 4 },
        { "row gone: its channel falls to 1", onlyBd, true, true, false, 11, 1 },
        // The recorded channel 1 of the row that was missing is kept too.
        { "notes changed: default layers", kickAndSnareKit ("live", "Renamed", 11, { 38, 39 }), true, true, false, 11, 1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        engine.setNoteLayerMap (chosen);
        writeKitFile ("live.json", step.onDisk);

        changed = ! step.expectChanged;
        EXPECT_TRUE (engine.refreshDeviceProfilesIfChanged (&changed, step.keepChannels));
        EXPECT_EQ (changed, step.expectChanged);
        EXPECT_EQ (engine.getActiveDeviceProfileId(), "live");
        EXPECT_EQ (engine.getNoteLayerMapSnapshot() == chosen, step.expectLayersKept);
        EXPECT_EQ (engine.getMidiChannelMapSnapshot().at (Instrument::BD), step.expectBdChannel);
        EXPECT_EQ (engine.getMidiChannelMapSnapshot().at (Instrument::SN), step.expectSnChannel);
    }
    EXPECT_EQ (engine.getDeviceProfileSnapshot ("live")->name, "Renamed");

    // The active kit deleted elsewhere: back to gm_standard and its defaults.
    ASSERT_TRUE (file.deleteFile());
    changed = false;
    EXPECT_TRUE (engine.refreshDeviceProfilesIfChanged (&changed, true));
    EXPECT_TRUE (changed);
    EXPECT_EQ (engine.getActiveDeviceProfileId(), "gm_standard");
    const juce::SpinLock::ScopedLockType lock (engine.engineLock);
    EXPECT_EQ (engine.noteLayerMap, engine.buildDefaultNoteLayerMap());
    EXPECT_EQ (engine.baselineNoteLayerMap, engine.noteLayerMap);
}

TEST_F (PatternEngineKitsTest, RefreshKeepsSavedFactoryNotes)
{
    PatternEngine engine;
    engine.retainSavedFactoryNotes ({ { Instrument::CH, { 99, 98 } } });
    engine.setMidiMapping (Instrument::CH, 98);

    writeKitFile ("new_kit.json", kickAndSnareKit ("new_kit", "New"));
    bool changed = true;
    EXPECT_TRUE (engine.refreshDeviceProfilesIfChanged (&changed, true));
    EXPECT_FALSE (changed);

    EXPECT_EQ (engine.getCandidateNoteMapSnapshot().at (Instrument::CH), (std::vector<int> { 42, 82, 44, 99, 98 }));
    EXPECT_EQ (engine.getMidiMapping (Instrument::CH), 98);
    EXPECT_TRUE (hasUserKit (engine, "new_kit"));
}

//==============================================================================
TEST_F (PatternEngineKitsTest, SavedFilesAreWholeCrlfAndPrivate)
{
    PatternEngine engine;
    ASSERT_FALSE (kitFolder().exists());

    const auto kit = kickAndSnareKit ("user_one", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e \"One\"")));
    EXPECT_TRUE (engine.saveUserDeviceProfile (kit, {}, nullptr, true));

    const auto file = DeviceProfileManager::getUserProfileFile ("user_one");
    EXPECT_EQ (modeOf (kitFolder()), 0700);
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_EQ (folderEntries(), juce::StringArray ("user_one.json")); // no temporary file left

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_EQ (text.front(), '{'); // no byte-order mark
    EXPECT_NE (text.find ("\r\n"), std::string::npos);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
    EXPECT_NE (text.find ("Gr\xc3\xbc\xc3\x9f" "e"), std::string::npos); // UTF-8, not escaped

    const auto stored = readStoredKit ("user_one");
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->getRevision(), kit.getRevision());
    EXPECT_TRUE (hasUserKit (engine, "user_one")); // the engine refreshed

    // A folder with looser modes is tightened on the next save.
    ASSERT_EQ (::chmod (kitFolder().getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_TRUE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_two", "Two"), {}, nullptr, true));
    EXPECT_EQ (modeOf (kitFolder()), 0700);
    EXPECT_EQ (modeOf (DeviceProfileManager::getUserProfileFile ("user_two")), 0600);
}

// A kit save killed midway leaves its hidden temporary file; the next save
// of that kit removes it (it holds the kit store's lock, as every kit save
// does, so no save is still writing it). Another kit's temporary and the
// user's own files stay.
TEST_F (PatternEngineKitsTest, TheNextSaveOfAKitRemovesWhatAKilledSaveOfItLeft)
{
    PatternEngine engine;
    ASSERT_TRUE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_a", "A"), {}, nullptr, true));

    const juce::StringArray stale { ".user_a.json.0123456789abcdef.tmp", ".user_a.json.fedcba9876543210.tmp" };
    const juce::StringArray kept { ".user_b.json.0123456789abcdef.tmp", ".user_a.json.notes.tmp", "user_a.json.0123456789abcdef.tmp" };
    for (const auto& name : stale)
        ASSERT_TRUE (kitFolder().getChildFile (name).replaceWithText ("{\"id\": \"user_a\""));
    for (const auto& name : kept)
        ASSERT_TRUE (kitFolder().getChildFile (name).replaceWithText ("kept"));

    ASSERT_TRUE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_a", "A again"), {}, nullptr, false));

    auto expected = kept;
    expected.add ("user_a.json");
    expected.sort (false);
    EXPECT_EQ (folderEntries().joinIntoString ("\n"), expected.joinIntoString ("\n"));
    for (const auto& name : kept)
        EXPECT_EQ (kitFolder().getChildFile (name).loadFileAsString(), "kept") << name;
    EXPECT_EQ (readStoredKit ("user_a")->name, "A again");
}

TEST_F (PatternEngineKitsTest, AFullDiskKeepsTheKitFileByteForByteAndTheSaveFails)
{
    using Mode = KadroTest::FullDisk::Mode;

    std::vector<int> allNotes; // a kit file of several kilobytes
    for (int note = 0; note < 128; ++note)
        allNotes.push_back (note);

    for (const auto mode : { Mode::tmpfsWhenAllowed, Mode::fileSizeLimit })
    {
        for (const size_t freeBytes : { (size_t) 0, (size_t) 4096 })
        {
            KadroTest::FullDisk full (kitFolder(), mode);
            SCOPED_TRACE (juce::String (full.mode()) + ", free bytes " + juce::String ((int) freeBytes));

            PatternEngine engine;
            ASSERT_TRUE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_full", "Old"), {}, nullptr, false));
            const auto file = DeviceProfileManager::getUserProfileFile ("user_full");
            const auto before = KadroTest::bytesOf (file);

            full.fill (freeBytes);
            EXPECT_FALSE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_full", "New", 3, allNotes), {}, nullptr, false));

            EXPECT_EQ (KadroTest::bytesOf (file), before);
            EXPECT_EQ (KadroTest::namesIn (kitFolder()), juce::StringArray ("user_full.json"));
            EXPECT_EQ (engine.getDeviceProfileSnapshot ("user_full")->name, "Old");

            full.drain();
            EXPECT_TRUE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_full", "New", 3, allNotes), {}, nullptr, false));
            EXPECT_EQ (engine.getDeviceProfileSnapshot ("user_full")->name, "New");
        }
    }
}

TEST_F (PatternEngineKitsTest, OverwritesCheckTheStoredRevision)
{
    PatternEngine engine;
    const auto first = kickAndSnareKit ("user_rev", "First");
    ASSERT_TRUE (engine.saveUserDeviceProfile (first, {}, nullptr, true));

    bool changedElsewhere = true;
    EXPECT_FALSE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_rev", "Again"), {}, &changedElsewhere, true));
    EXPECT_FALSE (changedElsewhere); // refused as not new, not as a conflict

    const auto second = kickAndSnareKit ("user_rev", "Second");
    EXPECT_TRUE (engine.saveUserDeviceProfile (second, first.getRevision().toUpperCase(), &changedElsewhere, false));
    EXPECT_FALSE (changedElsewhere);

    // The first revision is stale now.
    EXPECT_FALSE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_rev", "Third"), first.getRevision(), &changedElsewhere, false));
    EXPECT_TRUE (changedElsewhere);
    EXPECT_EQ (readStoredKit ("user_rev")->name, "Second");

    // An expected revision for a kit that has no file is a conflict too.
    EXPECT_FALSE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_none", "None"), first.getRevision(), &changedElsewhere, false));
    EXPECT_TRUE (changedElsewhere);
    EXPECT_FALSE (DeviceProfileManager::getUserProfileFile ("user_none").exists());
}

TEST_F (PatternEngineKitsTest, IdsThatCannotNameAKitFileAreRefused)
{
    PatternEngine engine;

    const juce::String refused[] = { "", juce::String::repeatedString ("a", 129), "a.b", "a/b", "../escape", "sp ace",
                                     juce::String (juce::CharPointer_UTF8 ("\xc3\xbcmlaut")), "gm_standard" };
    for (const auto& id : refused)
    {
        bool changedElsewhere = true;
        EXPECT_FALSE (engine.saveUserDeviceProfile (kickAndSnareKit (id, "Bad"), {}, &changedElsewhere, false)) << id;
        EXPECT_FALSE (changedElsewhere);
        EXPECT_FALSE (engine.deleteUserDeviceProfile (id, {}, nullptr)) << id;
    }
    EXPECT_FALSE (home.getHome().getChildFile ("escape.json").exists());
    EXPECT_TRUE (folderEntries().isEmpty());

    const auto longest = juce::String::repeatedString ("Z", 128);
    EXPECT_TRUE (engine.saveUserDeviceProfile (kickAndSnareKit (longest, "Long"), {}, nullptr, true));
    EXPECT_TRUE (DeviceProfileManager::getUserProfileFile (longest).existsAsFile());

    const auto fresh = PatternEngine::makeNewUserProfileId();
    EXPECT_TRUE (fresh.startsWith ("user_"));
    EXPECT_EQ (fresh.length(), 37);
    EXPECT_TRUE (fresh.substring (5).containsOnly ("0123456789abcdef"));
    EXPECT_TRUE (DeviceProfiles::isValidProfileId (fresh));
    EXPECT_NE (fresh, PatternEngine::makeNewUserProfileId());
}

TEST_F (PatternEngineKitsTest, SymbolicLinksAreRefused)
{
    PatternEngine engine;
    const auto elsewhere = home.getHome().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());

    // The kit folder itself a symbolic link.
    ASSERT_TRUE (kitFolder().getParentDirectory().createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (kitFolder(), true));
    EXPECT_FALSE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_link", "Link"), {}, nullptr, false));
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    ASSERT_TRUE (kitFolder().deleteFile());

    // The kit folder a plain file.
    ASSERT_TRUE (kitFolder().replaceWithText ("not a folder"));
    EXPECT_FALSE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_link", "Link"), {}, nullptr, false));
    ASSERT_TRUE (kitFolder().deleteFile());

    // The target file a symbolic link: nothing is written through it, and
    // a kit read from another file cannot be deleted through it either.
    const auto victim = elsewhere.getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("keep me"));
    ASSERT_TRUE (kitFolder().createDirectory());
    ASSERT_TRUE (victim.createSymbolicLink (DeviceProfileManager::getUserProfileFile ("user_link"), true));
    writeKitFile ("other_name.json", kickAndSnareKit ("user_link", "Other"));

    EXPECT_FALSE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_link", "Link"), {}, nullptr, false));
    EXPECT_FALSE (engine.deleteUserDeviceProfile ("user_link", {}, nullptr));
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
    EXPECT_TRUE (DeviceProfileManager::getUserProfileFile ("user_link").isSymbolicLink());

    // The kit store's lock file a link in the user's lock folder: no kit is
    // written or deleted while it cannot be locked, and the link's target is
    // left alone.
    ASSERT_TRUE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_locked", "Locked"), {}, nullptr, true));
    const auto lockFile = mirale::UserProcessLock::getLockFolder().getChildFile (PatternEngine::kitStoreLockName);
    ASSERT_TRUE (lockFile.existsAsFile());
    ASSERT_TRUE (lockFile.deleteFile());
    ASSERT_TRUE (victim.createSymbolicLink (lockFile, true));

    EXPECT_FALSE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_locked", "Changed"), {}, nullptr, false));
    EXPECT_FALSE (engine.deleteUserDeviceProfile ("user_locked", {}, nullptr));
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
    EXPECT_TRUE (DeviceProfileManager::getUserProfileFile ("user_locked").existsAsFile());
}

TEST_F (PatternEngineKitsTest, DeletingAnswersWhetherTheKitIsGone)
{
    writeKitFile ("user_del.json", kickAndSnareKit ("user_del", "Delete me"));
    writeKitFile ("user_active.json", kickAndSnareKit ("user_active", "Active"));
    writeKitFile ("renamed_file.json", kickAndSnareKit ("user_renamed", "Misnamed"));
    writeKitFile ("user_twice.json", kickAndSnareKit ("user_twice", "Twice A"));
    writeKitFile ("twice_copy.json", kickAndSnareKit ("user_twice", "Twice B"));
    PatternEngine engine;

    bool changedElsewhere = true;
    EXPECT_FALSE (engine.deleteUserDeviceProfile ("user_del", kickAndSnareKit ("user_del", "Stale").getRevision(), &changedElsewhere));
    EXPECT_TRUE (changedElsewhere);
    EXPECT_TRUE (kitFolder().getChildFile ("user_del.json").existsAsFile());

    EXPECT_TRUE (engine.deleteUserDeviceProfile ("user_del", kickAndSnareKit ("user_del", "Delete me").getRevision(), &changedElsewhere));
    EXPECT_FALSE (changedElsewhere);
    EXPECT_FALSE (kitFolder().getChildFile ("user_del.json").exists());
    EXPECT_FALSE (hasUserKit (engine, "user_del"));

    // Factory kits and ids that no user kit has are refused.
    EXPECT_FALSE (engine.deleteUserDeviceProfile ("gm_standard", {}, nullptr));
    EXPECT_FALSE (engine.deleteUserDeviceProfile ("user_del", {}, nullptr));

    // A kit read from a file of another name stays, and the answer says so.
    EXPECT_FALSE (engine.deleteUserDeviceProfile ("user_renamed", {}, nullptr));
    EXPECT_TRUE (kitFolder().getChildFile ("renamed_file.json").existsAsFile());
    EXPECT_TRUE (hasUserKit (engine, "user_renamed"));

    // Two files with one id: the file named after it goes, the kit stays.
    EXPECT_FALSE (engine.deleteUserDeviceProfile ("user_twice", {}, nullptr));
    EXPECT_FALSE (kitFolder().getChildFile ("user_twice.json").exists());
    EXPECT_TRUE (hasUserKit (engine, "user_twice"));

    // Deleting the active kit falls back to gm_standard's default layers.
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("user_active", false, false));
    engine.setMidiMapping (Instrument::SN, 40);
    EXPECT_TRUE (engine.deleteUserDeviceProfile ("user_active", {}, nullptr));
    EXPECT_EQ (engine.getActiveDeviceProfileId(), "gm_standard");
    EXPECT_EQ (engine.getMidiMapping (Instrument::SN), 38);
}

TEST_F (PatternEngineKitsTest, SavingTheActiveKitTakesItsChannelsOnlyWhenTheyChanged)
{
    writeKitFile ("user_ch.json", kickAndSnareKit ("user_ch", "Channels", 3));
    PatternEngine engine;
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("user_ch", false, false));
    engine.setMidiChannelMap ({ { Instrument::BD, 9 } }); // in memory only

    // Same channels as on disk: the engine keeps its own.
    EXPECT_TRUE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_ch", "Renamed", 3), {}, nullptr, false));
    EXPECT_EQ (engine.getMidiChannelMapSnapshot().at (Instrument::BD), 9);

    // New channels: the saved ones take effect.
    EXPECT_TRUE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_ch", "Renamed", 5), {}, nullptr, false));
    EXPECT_EQ (engine.getMidiChannelMapSnapshot().at (Instrument::BD), 5);
}

//==============================================================================
// Saves of one kit from several writers at once, each adding one to a counter
// kept in the kit: every save must see the one before it.

TEST_F (PatternEngineKitsTest, TwoThreadsSavingAtOnceLoseNoUpdate)
{
    constexpr int savesPerThread = 15;
    PatternEngine seed;
    ASSERT_TRUE (seed.saveUserDeviceProfile (kickAndSnareKit ("user_counter", "0"), {}, nullptr, true));

    std::atomic<int> failures { 0 };
    auto writer = [&failures]
    {
        PatternEngine engine;
        for (int i = 0; i < savesPerThread; ++i)
            if (! addOneToCounterKit (engine, "user_counter"))
                ++failures;
    };

    std::thread a (writer);
    std::thread b (writer);
    a.join();
    b.join();

    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (readStoredKit ("user_counter")->name, juce::String (2 * savesPerThread));
}

TEST_F (PatternEngineKitsTest, TwoProcessesSavingAtOnceLoseNoUpdate)
{
    constexpr int savesPerProcess = 25;
    PatternEngine engine;
    ASSERT_TRUE (engine.saveUserDeviceProfile (kickAndSnareKit ("user_counter", "0"), {}, nullptr, true));

    const auto readyFile = home.getHome().getChildFile ("saver-ready");
    const auto goFile = home.getHome().getChildFile ("saver-go");

    // The second process is this test binary running only the saver role;
    // it inherits HOME and finds the same kit folder.
    ::setenv (saverRoleVariable, juce::String (savesPerProcess).toRawUTF8(), 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                          "--gtest_filter=PatternEngineKitSaverProcess.SaverRole" },
                                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ::unsetenv (saverRoleVariable);
    ASSERT_TRUE (started);

    // Start together: wait (bounded) for the child to be ready, then go.
    for (int i = 0; i < 6000 && ! readyFile.exists() && child.isRunning(); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (readyFile.exists());
    ASSERT_TRUE (goFile.create());

    int failures = 0;
    for (int i = 0; i < savesPerProcess; ++i)
        if (! addOneToCounterKit (engine, "user_counter"))
            ++failures;

    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (120000)) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;

    EXPECT_EQ (failures, 0);
    EXPECT_EQ (readStoredKit ("user_counter")->name, juce::String (2 * savesPerProcess));
}

// The second process of the test above; skipped in every normal run.
TEST (PatternEngineKitSaverProcess, SaverRole)
{
    const char* saves = std::getenv (saverRoleVariable);
    if (saves == nullptr)
        GTEST_SKIP() << "runs only as the second process of the two-process kit save test";

    const auto count = juce::String (saves).getIntValue();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    PatternEngine engine;
    ASSERT_TRUE (home.getChildFile ("saver-ready").create());
    for (int i = 0; i < 6000 && ! home.getChildFile ("saver-go").exists(); ++i)
        juce::Thread::sleep (10);

    int failures = 0;
    for (int i = 0; i < count; ++i)
        if (! addOneToCounterKit (engine, "user_counter"))
            ++failures;
    EXPECT_EQ (failures, 0);
}
