/*
 * Tests kit handling in the processor: activating a kit switches the live and playback engines
 * together, and a refused switch rolls both back. The start-up kit is active from construction,
 * and the kit editor's save runs its checks, normalises what it stores and names new kits. Each
 * test gets a temporary HOME, from the harness or from ScopedTempHome, so kits written as JSON
 * into the user profile folder start from an empty library. Saved kits are checked through a fresh
 * DeviceProfileManager read from disk and through the engines' snapshots and kitGeneration.
 */
#include "engine/ProcessorHarness.h"
#include "support/TestBuilders.h"
#include "model/JsonText.h"
#include "model/PortableProject.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
using DeviceProfiles::DeviceProfile;
using DeviceProfiles::DeviceProfileManager;
using Kadro::Instrument;
using KadroTest::ProcessorHarness;
using KadroTest::ScopedTempHome;
using KadroTest::makeTwoNoteKit;

juce::File kitFolder() { return DeviceProfileManager::getUserProfileDirectory(); }

void writeKitFile (const DeviceProfile& kit)
{
    ASSERT_TRUE (kitFolder().createDirectory());
    // Writes the kit as multi-line JSON to "<id>.json". An ASSERT failure here returns only from
    // this helper, not from the test.
    ASSERT_TRUE (kitFolder().getChildFile (kit.id + ".json").replaceWithText (Kadro::JsonText::toMultiLine (kit.toJson())));
}

std::vector<DeviceProfile> userKitsOnDisk()
{
    // A store built fresh here reads the folder, and factory kits are filtered out so only user
    // kits are returned.
    const DeviceProfileManager store;
    std::vector<DeviceProfile> kits;
    for (const auto& kit : store.profiles)
        if (! kit.isFactory)
            kits.push_back (kit);
    return kits;
}

// Makes an engine blind to one kit while its folder stays unchanged, so its
// next refresh keeps the list without that kit.
void hideKitFrom (PatternEngine& engine, const juce::String& id)
{
    // The forced refresh first brings the engine's list up to date. After that the folder shows no
    // change, so the next refresh-if-changed does not bring the erased kit back.
    engine.refreshDeviceProfilesIfChanged (nullptr, true);
    // The erase holds the engine's engineLock while it edits the profile list.
    const juce::SpinLock::ScopedLockType lock (engine.engineLock);
    auto& profiles = engine.profileManager.profiles;
    profiles.erase (std::remove_if (profiles.begin(), profiles.end(), [&id] (const DeviceProfile& k) { return k.id == id; }),
                    profiles.end());
}

//==============================================================================
TEST (ProcessorKitSwitch, BothEnginesSwitchTogether)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    writeKitFile (makeTwoNoteKit ("user_a", "Kit A"));
    // Sets a preview note on the SN row. After the switch, both engines must report it cleared to
    // 0.
    p.setRowPreviewNote (1, 40, 2);

    ASSERT_TRUE (p.activateDeviceProfile ("user_a", false, false));
    EXPECT_EQ (p.liveEngine.getActiveDeviceProfileId(), "user_a");
    EXPECT_EQ (p.playbackEngine.getActiveDeviceProfileId(), "user_a");
    EXPECT_EQ (p.liveEngine.getRowPreviewNote (Instrument::SN), 0);
    EXPECT_EQ (p.playbackEngine.getRowPreviewNote (Instrument::SN), 0);
}

TEST (ProcessorKitSwitch, AnUnknownKitLeavesBothEnginesAlone)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    ASSERT_TRUE (p.activateDeviceProfile ("multi_channel", false, false));
    p.setRowPreviewNote (1, 40, 2);

    // An unknown id returns false and changes neither engine, not even the preview note.
    EXPECT_FALSE (p.activateDeviceProfile ("no_such_kit", false, false));
    EXPECT_EQ (p.liveEngine.getActiveDeviceProfileId(), "multi_channel");
    EXPECT_EQ (p.playbackEngine.getActiveDeviceProfileId(), "multi_channel");
    EXPECT_NE (p.liveEngine.getRowPreviewNote (Instrument::SN), 0);
}

TEST (ProcessorKitSwitch, APlaybackEngineThatRefusesRollsTheLiveEngineBack)
{
    for (const bool preserve : { false, true })
    {
        SCOPED_TRACE (preserve ? "layers kept for rollback" : "layers not kept");
        ProcessorHarness h;
        auto& p = *h.processor;
        writeKitFile (makeTwoNoteKit ("user_live_only", "Live only"));
        // Only the playback engine misses the kit, so the live engine accepts the switch and must
        // then be rolled back.
        hideKitFrom (p.playbackEngine, "user_live_only");

        // Layers the user chose on the current kit.
        auto layers = p.liveEngine.getNoteLayerMapSnapshot();
        layers[Instrument::BD] = { true, true };
        p.liveEngine.setNoteLayerMap (layers);
        // Taken before the failed switch, while General MIDI is still active.
        const auto defaults = p.liveEngine.buildDefaultNoteLayerMap();

        EXPECT_FALSE (p.activateDeviceProfile ("user_live_only", preserve, false));
        EXPECT_EQ (p.liveEngine.getActiveDeviceProfileId(), "gm_standard");
        EXPECT_EQ (p.playbackEngine.getActiveDeviceProfileId(), "gm_standard");
        // With preserve true the user's layers come back after the rollback, and otherwise the
        // kit's default layers do.
        EXPECT_EQ (p.liveEngine.getNoteLayerMapSnapshot(), preserve ? layers : defaults);
    }
}

TEST (ProcessorKitSwitch, TheStartUpKitIsActiveFromConstruction)
{
    ScopedTempHome home;
    writeKitFile (makeTwoNoteKit ("user_startup", "Start-up", 4));
    // The trailing CRLF is written on purpose, and the start-up kit is still found.
    ASSERT_TRUE (DeviceProfileManager::getStartupFavoriteFile().replaceWithText ("user_startup\r\n"));

    KadroAudioProcessor p;
    EXPECT_EQ (p.liveEngine.getActiveDeviceProfileId(), "user_startup");
    EXPECT_EQ (p.playbackEngine.getActiveDeviceProfileId(), "user_startup");
    // The 4 passed to makeTwoNoteKit comes back as the SN row's channel.
    EXPECT_EQ (p.liveEngine.getMidiChannelMapSnapshot().at (Instrument::SN), 4);

    // A start-up file naming no kit leaves General MIDI.
    ASSERT_TRUE (DeviceProfileManager::getStartupFavoriteFile().replaceWithText ("user_gone"));
    // A second processor in the same HOME reads the changed start-up file.
    KadroAudioProcessor other;
    EXPECT_EQ (other.liveEngine.getActiveDeviceProfileId(), "gm_standard");
}

//==============================================================================
// The kit editor's save: every check in its order, with its message; the
// edited kit stays as it was.
TEST (ProcessorKitSave, ChecksGiveTheirMessages)
{
    using Edit = std::function<void (DeviceProfile&)>;
    // Returns a reference, so the edits go into the kit itself.
    const auto row = [] (DeviceProfile& k, Instrument r) -> DeviceProfile::InstrumentMapping& { return k.instruments[r]; };

    // The row numbers in the messages follow the rows: BD 1, SN 2, D1 3, D2 4, CH 5, OH 6. The
    // 257-byte name is 255 "e" plus "é", which takes 2 bytes in UTF-8, so it is 256 characters but
    // over the limit in bytes.
    const std::vector<std::tuple<const char*, Edit, const char*>> cases {
        { "blank name", [] (DeviceProfile& k) { k.name = " \t "; }, "Enter a profile name." },
        { "257-byte name", [] (DeviceProfile& k) { k.name = juce::String::repeatedString ("e", 255) + juce::String::fromUTF8 ("\xc3\xa9"); },
          "Profile name is too long." },
        { "missing row", [] (DeviceProfile& k) { k.instruments.erase (Instrument::D2); }, "Row 4: use 1 to 128 sound variants." },
        { "row without candidates", [&row] (DeviceProfile& k) { row (k, Instrument::BD).notes.clear(); },
          "Row 1: use 1 to 128 sound variants." },
        { "129 candidates", [&row] (DeviceProfile& k)
          {
              auto& notes = row (k, Instrument::OH).notes;
              notes.clear();
              // i % 128 repeats note 0 at i = 128, yet the count message is expected, so the count
              // check comes before the duplicate check.
              for (int i = 0; i < 129; ++i)
                  notes.push_back ({ i % 128, "n", false });
          },
          "Row 6: use 1 to 128 sound variants." },
        { "default beyond the candidates", [&row] (DeviceProfile& k) { row (k, Instrument::SN).defaultIndex = 2; },
          "Row 2: invalid default note or channel." },
        { "channel 17", [&row] (DeviceProfile& k) { row (k, Instrument::CH).channel = 17; }, "Row 5: invalid default note or channel." },
        { "note 128", [&row] (DeviceProfile& k) { row (k, Instrument::D1).notes[1].note = 128; }, "Row 3: MIDI note must be from 0 to 127." },
        { "note used twice", [&row] (DeviceProfile& k)
          { row (k, Instrument::SN).notes = { { 38, "A", true }, { 40, "B", false }, { 38, "C", false } }; },
          "Row 2: MIDI note 38 is already used by another variant." },
        { "257-byte label", [&row] (DeviceProfile& k) { row (k, Instrument::BD).notes[0].name = std::string (257, 'l'); },
          "Row 1: variant name is too long." },
        { "the first problem wins", [&row] (DeviceProfile& k)
          {
              // Two faults at once, channel 0 on SN and note -1 on BD. Row 1's fault is reported,
              // so rows are checked in row order.
              row (k, Instrument::SN).channel = 0;
              row (k, Instrument::BD).notes[0].note = -1;
          },
          "Row 1: MIDI note must be from 0 to 127." },
    };

    ProcessorHarness h;
    auto& p = *h.processor;
    for (const bool createNew : { true, false })
    {
        for (const auto& [name, edit, message] : cases)
        {
            SCOPED_TRACE (std::string (name) + (createNew ? " (new)" : " (over)"));
            auto kit = makeTwoNoteKit ("user_edit", "Edited");
            edit (kit);
            const auto before = kit;
            bool elsewhere = true;
            // A well-formed 64-digit hex revision keeps the revision check out of the way. The
            // flag starts true to show that a failed check sets it false.
            const auto result = p.saveDeviceProfileFromUi (kit, createNew, juce::String::repeatedString ("a", 64), elsewhere);
            EXPECT_EQ (result.getErrorMessage(), message);
            EXPECT_FALSE (elsewhere);
            EXPECT_EQ (Kadro::JsonText::toSingleLine (kit.toJson()), Kadro::JsonText::toSingleLine (before.toJson()));
            EXPECT_EQ (kit.name, before.name);
        }
    }
    // No check let anything through: no file was written and kitGeneration never moved.
    EXPECT_TRUE (userKitsOnDisk().empty());
    EXPECT_EQ (p.kitGeneration.load(), 0u);
}

TEST (ProcessorKitSave, SavingOverAKitChecksWhatIsStored)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    const auto stored = makeTwoNoteKit ("user_stored", "Stored");
    writeKitFile (stored);
    const auto revision = stored.getRevision();

    struct Case
    {
        const char* name;
        juce::String id;
        juce::String revision;
        const char* message;
        bool changedElsewhere;
    };
    // A factory id is refused before the revision is read. An empty, 63-digit or non-hex revision
    // asks for a reload. A missing file or a different stored revision reports the change and sets
    // changedElsewhere.
    const std::vector<Case> cases {
        { "factory kit", "gm_standard", revision, "Factory profiles are read-only. Save a personal kit copy.", false },
        { "no revision", "user_stored", {}, "Reload the profile before saving it.", false },
        { "revision of 63 digits", "user_stored", revision.dropLastCharacters (1), "Reload the profile before saving it.", false },
        { "revision that is no hex", "user_stored", juce::String::repeatedString ("g", 64), "Reload the profile before saving it.", false },
        { "kit removed", "user_gone", revision, "The profile was removed. Your edits have been kept.", true },
        { "stored kit changed", "user_stored", juce::String::repeatedString ("0", 64),
          "The profile changed elsewhere. Your edits have been kept.", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto kit = makeTwoNoteKit (c.id, "Renamed");
        bool elsewhere = false;
        const auto result = p.saveDeviceProfileFromUi (kit, false, c.revision, elsewhere);
        EXPECT_EQ (result.getErrorMessage(), c.message);
        EXPECT_EQ (elsewhere, c.changedElsewhere);
        EXPECT_EQ (kit.name, "Renamed");
    }
    // The failed saves left the stored file as it was.
    EXPECT_EQ (userKitsOnDisk().front().name, "Stored");

    // The stored revision, in any letter case, lets the save through.
    auto kit = makeTwoNoteKit ("user_stored", "  Renamed  ");
    kit.instruments[Instrument::SN].notes[1].name = "   ";
    kit.isFactory = true;
    bool elsewhere = true;
    // The upper-cased revision is accepted. The kit that comes back has a trimmed name, isFactory
    // cleared, and the blank variant name replaced by its note name.
    ASSERT_TRUE (p.saveDeviceProfileFromUi (kit, false, revision.toUpperCase(), elsewhere).wasOk());
    EXPECT_FALSE (elsewhere);
    EXPECT_EQ (kit.name, "Renamed");
    EXPECT_FALSE (kit.isFactory);
    // Note 39 is 3 × 12 + 3, the fourth note of octave 3 in this counting, which is D#, and octave
    // 3 − 2 gives D#1.
    EXPECT_EQ (kit.instruments[Instrument::SN].notes[1].name, "D#1"); // note 39, middle C is C3
    EXPECT_EQ (userKitsOnDisk().front().name, "Renamed");
    EXPECT_EQ (p.playbackEngine.getDeviceProfileSnapshot ("user_stored")->name, "Renamed");
    // Exactly one save succeeded in this test, so the generation is 1.
    EXPECT_EQ (p.kitGeneration.load(), 1u);
}

TEST (ProcessorKitSave, SavingTheActiveKitTakesItsNewChannelsInBothEngines)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    const auto stored = makeTwoNoteKit ("user_active", "Active", 5);
    writeKitFile (stored);
    ASSERT_TRUE (p.activateDeviceProfile ("user_active", false, false));

    auto kit = stored;
    kit.instruments[Instrument::CH].channel = 11;
    bool elsewhere = false;
    ASSERT_TRUE (p.saveDeviceProfileFromUi (kit, false, stored.getRevision(), elsewhere).wasOk());

    EXPECT_EQ (p.liveEngine.getMidiChannelMapSnapshot().at (Instrument::CH), 11);
    // The active kit's new CH channel reaches the channel maps of both engines without a fresh
    // activation.
    EXPECT_EQ (p.playbackEngine.getMidiChannelMapSnapshot().at (Instrument::CH), 11);
}

TEST (ProcessorKitSave, NewKitsGetAFreshIdAndAUniqueName)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    // A new kit's id is "user_" followed by 32 lowercase hex digits.
    const std::regex userId ("user_[0-9a-f]{32}");

    // "general midi" clashes with the factory kit "General MIDI".
    std::vector<juce::String> names;
    for (int i = 0; i < 3; ++i)
    {
        auto kit = makeTwoNoteKit ("user_ignored", " general midi ");
        kit.instruments[Instrument::BD].notes[1].name = "";
        bool elsewhere = true;
        // For a new kit the given id and revision are ignored, and the name is trimmed.
        ASSERT_TRUE (p.saveDeviceProfileFromUi (kit, true, "not checked", elsewhere).wasOk());
        EXPECT_FALSE (elsewhere);
        EXPECT_TRUE (std::regex_match (kit.id.toStdString(), userId)) << kit.id;
        // Note 37 is C#1 in the same counting as D#1 above.
        EXPECT_EQ (kit.instruments[Instrument::BD].notes[1].name, "C#1"); // note 37
        EXPECT_TRUE (kit.instruments[Instrument::BD].notes[0].isDefault);
        EXPECT_FALSE (kit.instruments[Instrument::BD].notes[1].isDefault);

        // A new kit becomes active in both engines.
        EXPECT_EQ (p.liveEngine.getActiveDeviceProfileId(), kit.id);
        EXPECT_EQ (p.playbackEngine.getActiveDeviceProfileId(), kit.id);
        names.push_back (kit.name);
    }
    // The name clashes with "General MIDI" regardless of case, so even the first save gets "(2)".
    // Each later save also clashes with the names saved before it.
    EXPECT_EQ (names, (std::vector<juce::String> { "general midi (2)", "general midi (3)", "general midi (4)" }));
    EXPECT_EQ (p.kitGeneration.load(), 3u);

    // A 256-byte name that clashes is shortened to make room for the suffix.
    const auto longName = juce::String::repeatedString ("k", 256);
    auto first = makeTwoNoteKit ("user_x", longName);
    auto second = makeTwoNoteKit ("user_x", longName);
    bool elsewhere = false;
    ASSERT_TRUE (p.saveDeviceProfileFromUi (first, true, {}, elsewhere).wasOk());
    ASSERT_TRUE (p.saveDeviceProfileFromUi (second, true, {}, elsewhere).wasOk());
    EXPECT_EQ (first.name, longName);
    // The name is already at the 256-byte limit, so the 4-byte " (2)" makes room by cutting it to
    // 252 bytes: 252 + 4 = 256.
    EXPECT_EQ (second.name, juce::String::repeatedString ("k", 252) + " (2)");
    EXPECT_EQ (utf8ByteCount (second.name), 256);
    // Three general midi kits plus the two long-named ones make 5 user kits on disk.
    EXPECT_EQ (userKitsOnDisk().size(), 5u);
}
} // namespace
