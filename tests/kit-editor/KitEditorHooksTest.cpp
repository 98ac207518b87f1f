// The kit editor's hooks as KitEditorHooks wires them to a real processor,
// each in a private HOME, driven block by block where the audio thread takes
// part.

#include "engine/ProcessorHarness.h"
#include "kit-editor/DeviceProfileOverlay.h"
#include "kit-editor/KitEditorHooks.h"
#include "model/JsonText.h"
#include "support/GuiTestSupport.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

namespace
{
using DeviceProfiles::DeviceProfile;
using DeviceProfiles::DeviceProfileManager;
using KadroTest::OutputEvent;
using KadroTest::ProcessorHarness;

juce::File kitFolder() { return DeviceProfileManager::getUserProfileDirectory(); }

// Writes the kit as multi-line JSON to <id>.json in the kit folder and creates the folder first. A
// failing ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on
// running.
void writeKitFile (const DeviceProfile& kit)
{
    ASSERT_TRUE (kitFolder().createDirectory());
    ASSERT_TRUE (kitFolder().getChildFile (kit.id + ".json").replaceWithText (Kadro::JsonText::toMultiLine (kit.toJson())));
}

// Folds the 1-based channel into the MIDI status byte, so channel 10 gives 0x90 | 9 = 0x99. The
// velocity defaults to a non-zero value, so the event counts as a note-on and not as a note-off.
OutputEvent noteOn (int64_t sample, int note, int channel = 1, int velocity = 100)
{
    return { sample, 0x90 | (channel - 1), note, velocity };
}

// Keeps the note-ons in their original order. Index checks below then address the n-th note-on
// whatever note-offs or other events lie between them.
std::vector<OutputEvent> noteOnsOf (const std::vector<OutputEvent>& events)
{
    std::vector<OutputEvent> ons;
    for (const auto& e : events)
        if (e.isNoteOn())
            ons.push_back (e);
    return ons;
}

// Counts the host notifications that mark a non-parameter state change.
struct StateChangeListener : public juce::AudioProcessorListener
{
    // Parameter changes are ignored; these tests count only state-change notices.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
    // Tests that want to count from a later point reset this by hand.
    int stateChanges = 0;
};

// Wires the hooks to the harness's processor and counts the host notices and the editor's pattern
// history resets that the hooks cause.
struct HooksFixture : public ::testing::Test
{
    HooksFixture()
    {
        // The reset counter is installed before makeCallbacks, so the hooks are built with it
        // whether they copy the editor side or refer to it.
        editorSide.resetPatternHistory = [this] { ++historyResets; };
        hooks = KitEditorHooks::makeCallbacks (*h.processor, editorSide);
        h.processor->addListener (&listener);
    }

    // The listener is declared after h, so it is destroyed first; detaching it here keeps the
    // processor from holding a pointer to a destroyed listener.
    ~HooksFixture() override { h.processor->removeListener (&listener); }

    KadroAudioProcessor& processor() { return *h.processor; }

    // The notices the host got, once the changes marked so far were told.
    int hostStateChanges()
    {
        // A change that is marked but not yet sent would not be counted without this flush.
        processor().flushStateChange();
        return listener.stateChanges;
    }

    // Owns the processor and drives its blocks; it is declared first, so it outlives every member
    // built from it.
    ProcessorHarness h;
    int historyResets = 0;
    KitEditorHooks::EditorSide editorSide;
    StateChangeListener listener;
    DeviceProfileOverlayCallbacks hooks;
};

//==============================================================================
TEST_F (HooksFixture, EveryHookIsFilled)
{
    // An empty std::function converts to false, so one unset hook fails the whole conjunction.
    EXPECT_TRUE (hooks.getProfiles && hooks.getActiveProfileId && hooks.saveProfile && hooks.deleteProfile
                 && hooks.showConfirmation && hooks.beginNoteLearn && hooks.cancelNoteLearn && hooks.pollLearnedNote
                 && hooks.activateProfile && hooks.queueAuditionNote && hooks.cancelAuditions && hooks.setRowPreviewNote
                 && hooks.clearRowPreviewNotes && hooks.isHostPlaying && hooks.pressAuditionKey
                 && hooks.releaseAuditionKey && hooks.getHostNoteActivity);
}

TEST_F (HooksFixture, ProfilesAreReadFromDiskOnEveryCall)
{
    // No user kit has been written yet, so only the built-in kits are listed, gm_standard first.
    const auto before = hooks.getProfiles();
    ASSERT_EQ (before.size(), 28u);
    EXPECT_EQ (before[0].id, "gm_standard");
    EXPECT_EQ (before[1].id, "multi_channel");

    // A kit saved by someone else shows up at the next call.
    writeKitFile (KadroTest::makeTwoNoteKit ("user_elsewhere", "Elsewhere Kit"));
    // The same hook now returns 29 entries: the 28 from before plus the new kit, which is not
    // marked factory.
    const auto after = hooks.getProfiles();
    ASSERT_EQ (after.size(), 29u);
    EXPECT_TRUE (std::any_of (after.begin(), after.end(),
                              [] (const DeviceProfile& k) { return k.id == "user_elsewhere" && ! k.isFactory; }));

    // Writing a kit file does not change which kit is active.
    EXPECT_EQ (hooks.getActiveProfileId(), "gm_standard");
}

TEST_F (HooksFixture, SaveCreatesActivatesAndRefusesAStaleOverwrite)
{
    auto kit = KadroTest::makeTwoNoteKit ("draft", "Studio Kit");
    // Starts true, so the test sees the save clear it.
    bool changedElsewhere = true;
    const auto generation = processor().kitGeneration.load();

    // Saved with the flag set and no revision, the kit gets a user_ id written back into kit. It
    // becomes active, raises the kit generation by one and sends exactly one host notice.
    ASSERT_TRUE (hooks.saveProfile (kit, true, {}, changedElsewhere).wasOk());
    EXPECT_FALSE (changedElsewhere);
    EXPECT_TRUE (kit.id.startsWith ("user_"));
    EXPECT_EQ (hooks.getActiveProfileId(), kit.id);
    EXPECT_EQ (processor().kitGeneration.load(), generation + 1);
    EXPECT_EQ (hostStateChanges(), 1);
    EXPECT_TRUE (DeviceProfileManager::getUserProfileFile (kit.id).existsAsFile());

    // Overwriting without the revision it was read at is refused untouched.
    auto edited = kit;
    edited.name = "Edited";
    // A malformed revision is refused with the reload message, and the generation stays at
    // generation + 1.
    const auto result = hooks.saveProfile (edited, false, "not-a-revision", changedElsewhere);
    EXPECT_EQ (result.getErrorMessage(), "Reload the profile before saving it.");
    // The caller's draft keeps its edit after the refusal.
    EXPECT_EQ (edited.name, "Edited");
    EXPECT_EQ (processor().kitGeneration.load(), generation + 1);
}

TEST_F (HooksFixture, DeleteChecksTheRevisionBeforeTouchingTheDisk)
{
    const auto kit = KadroTest::makeTwoNoteKit ("user_gone", "Gone Kit");
    writeKitFile (kit);
    const auto file = DeviceProfileManager::getUserProfileFile (kit.id);
    const auto revision = kit.getRevision();
    // The cases below hold the revision at this length and alter it from there.
    ASSERT_EQ (revision.length(), 64);

    struct Case
    {
        const char* what;
        juce::String id;
        juce::String revision;
        const char* message;
        bool changedElsewhere;
    };
    // The first three revisions are malformed; each gets the reload message with changedElsewhere
    // false. A path-like id is refused with a plain failure. The stale revision, the factory kit
    // and the missing kit pass the format check but fail against the disk, so they set
    // changedElsewhere.
    const Case refusals[] = {
        { "63 characters", kit.id, revision.dropLastCharacters (1), "Reload the profile before deleting it.", false },
        { "not hexadecimal", kit.id, revision.replaceSection (10, 1, "g"), "Reload the profile before deleting it.", false },
        { "empty", kit.id, {}, "Reload the profile before deleting it.", false },
        { "stale revision", kit.id, juce::String::repeatedString ("0", 64), "The profile changed elsewhere. Reload it before deleting.", true },
        { "not a kit id", "../profiles", revision, "Could not delete the profile.", false },
        { "factory kit", "gm_standard", revision, "The profile changed elsewhere. Reload it before deleting.", true },
        { "kit removed meanwhile", "user_nobody", revision, "The profile changed elsewhere. Reload it before deleting.", true },
    };

    const auto generation = processor().kitGeneration.load();
    for (const auto& c : refusals)
    {
        // Starts at the opposite of the expected value, so a case passes only if the hook writes
        // the flag.
        bool changedElsewhere = ! c.changedElsewhere;
        const auto result = hooks.deleteProfile (c.id, c.revision, changedElsewhere);
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.what;
        EXPECT_EQ (changedElsewhere, c.changedElsewhere) << c.what;
        // The kit file survives every refusal.
        EXPECT_TRUE (file.existsAsFile()) << c.what;
    }
    // No refusal moved the generation.
    EXPECT_EQ (processor().kitGeneration.load(), generation);

    // Upper-case digits are a revision too.
    bool changedElsewhere = true;
    ASSERT_TRUE (hooks.deleteProfile (kit.id, revision.toUpperCase(), changedElsewhere).wasOk());
    EXPECT_FALSE (changedElsewhere);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (processor().kitGeneration.load(), generation + 1);
    EXPECT_EQ (hostStateChanges(), 0); // not the active kit: the host is not told
    // The playback engine keeps no snapshot of the deleted kit.
    EXPECT_FALSE (processor().playbackEngine.getDeviceProfileSnapshot (kit.id).has_value());
}

TEST_F (HooksFixture, DeletingTheActiveKitTellsTheHost)
{
    const auto kit = KadroTest::makeTwoNoteKit ("user_live", "Live Kit");
    writeKitFile (kit);
    ASSERT_TRUE (hooks.activateProfile (kit.id).wasOk());
    // Activation sent one notice; the counter is reset so that the delete is counted on its own.
    ASSERT_EQ (hostStateChanges(), 1);
    listener.stateChanges = 0;

    bool changedElsewhere = false;
    ASSERT_TRUE (hooks.deleteProfile (kit.id, kit.getRevision(), changedElsewhere).wasOk());
    EXPECT_EQ (hostStateChanges(), 1);
    // After its file is deleted, the active kit falls back to gm_standard.
    EXPECT_EQ (hooks.getActiveProfileId(), "gm_standard");
}

TEST_F (HooksFixture, ActivateSwitchesPlaybackToTheKitAtTheNextBlock)
{
    writeKitFile (KadroTest::makeTwoNoteKit ("user_ch5", "Channel Five", 5));

    // A kick on every beat.
    processor().liveEngine.setSectionedProject (KadroTest::makeProject (
        { KadroTest::makeSection ("A", { KadroTest::patternOf ({ { Kadro::Instrument::BD, "x...x...x...x..." } }) }) }));

    const auto before = noteOnsOf (h.run (100, 512));
    ASSERT_FALSE (before.empty());
    EXPECT_EQ (before.front().channel(), 10); // General MIDI drums
    // A slot is loaded here, so the -1 after activation shows that activation dropped it.
    ASSERT_GE (processor().playingSlotIndex.load(), 0);

    // Cleared, so any assistant notice written by activation would show as a non-zero value.
    processor().lastOutsideUpdateMs.store (0);
    const auto generation = processor().kitGeneration.load();

    ASSERT_TRUE (hooks.activateProfile ("user_ch5").wasOk());
    EXPECT_EQ (processor().kitGeneration.load(), generation + 1);
    EXPECT_EQ (processor().lastOutsideUpdateMs.load(), 0u) << "the user chose the kit: no assistant notice";
    // The audio thread reloads the slot at the next block, as the run below checks.
    EXPECT_EQ (processor().playingSlotIndex.load(), -1);
    EXPECT_EQ (hostStateChanges(), 1);
    // Activation resets the editor's pattern history exactly once.
    EXPECT_EQ (historyResets, 1);
    EXPECT_EQ (hooks.getActiveProfileId(), "user_ch5");
    EXPECT_EQ (processor().playbackEngine.getActiveDeviceProfileId(), "user_ch5");

    // The next block reloads the slot and plays on the kit's channel.
    const auto ons = noteOnsOf (h.run (200, 512));
    EXPECT_GE (processor().playingSlotIndex.load(), 0);
    ASSERT_FALSE (ons.empty());
    // Every note-on after the switch is on channel 5, the channel the kit was written with.
    for (const auto& on : ons)
        EXPECT_EQ (on.channel(), 5);
}

// What the user does in the kit editor is seen by the editor's tick (the kit
// generation) but never announced as an assistant's change.
TEST_F (HooksFixture, KitChangesMadeHereAreNoAssistantChanges)
{
    const auto kept = KadroTest::makeTwoNoteKit ("user_kept", "Kept Kit");
    const auto doomed = KadroTest::makeTwoNoteKit ("user_doomed", "Doomed Kit");
    writeKitFile (kept);
    writeKitFile (doomed);

    struct Case
    {
        const char* what;
        std::function<juce::Result()> act;
    };
    // The cases run in order against one processor. Saving a new kit activates it, so the
    // active-kit case renames the Fresh Kit from the case before.
    const Case cases[] = {
        { "a kit loaded", [&] { return hooks.activateProfile (kept.id); } },
        { "a new kit saved", [&]
          {
              auto kit = KadroTest::makeTwoNoteKit ("draft", "Fresh Kit");
              bool changedElsewhere = false;
              return hooks.saveProfile (kit, true, {}, changedElsewhere);
          } },
        { "the active kit saved", [&]
          {
              // The revision is taken before the rename, so the save is not refused as stale.
              auto kit = *processor().liveEngine.getDeviceProfileSnapshot (processor().liveEngine.getActiveDeviceProfileId());
              const auto revision = kit.getRevision();
              kit.name = "Renamed Kit";
              bool changedElsewhere = false;
              return hooks.saveProfile (kit, false, revision, changedElsewhere);
          } },
        { "a kit deleted", [&]
          {
              bool changedElsewhere = false;
              return hooks.deleteProfile (doomed.id, doomed.getRevision(), changedElsewhere);
          } },
    };

    for (const auto& c : cases)
    {
        // Reset for each case, so a notice from an earlier case cannot hide one from this case.
        processor().lastOutsideUpdateMs.store (0);
        const auto generation = processor().kitGeneration.load();
        const auto result = c.act();
        ASSERT_TRUE (result.wasOk()) << c.what << ": " << result.getErrorMessage();
        EXPECT_EQ (processor().kitGeneration.load(), generation + 1) << c.what;
        EXPECT_EQ (processor().lastOutsideUpdateMs.load(), 0u) << c.what;
    }
}

TEST_F (HooksFixture, RefusedActivationChangesNothing)
{
    // One block runs first, so playingSlotIndex holds what the audio thread settled on.
    h.run (1, 512);
    const int slot = processor().playingSlotIndex.load();
    // A non-zero marker; any write by the refused activation would change it.
    processor().lastOutsideUpdateMs.store (1234);
    const auto generation = processor().kitGeneration.load();

    const auto result = hooks.activateProfile ("user_missing");
    EXPECT_EQ (result.getErrorMessage(), "Could not activate the profile.");
    EXPECT_EQ (processor().kitGeneration.load(), generation);
    EXPECT_EQ (processor().lastOutsideUpdateMs.load(), 1234u);
    EXPECT_EQ (processor().playingSlotIndex.load(), slot);
    EXPECT_EQ (hostStateChanges(), 0);
    EXPECT_EQ (historyResets, 0);
    // The refusal leaves gm_standard active, with no notice, no history reset and no generation
    // change.
    EXPECT_EQ (hooks.getActiveProfileId(), "gm_standard");
}

TEST_F (HooksFixture, ConfirmationGoesToTheEditorOrIsCancelled)
{
    // Built without an editor side, the hook answers 0 at once, so the caller's callback still
    // runs.
    auto withoutEditor = KitEditorHooks::makeCallbacks (processor());
    int answer = -1;
    withoutEditor.showConfirmation (juce::MessageBoxOptions().withTitle ("Delete kit?"), [&answer] (int a) { answer = a; });
    EXPECT_EQ (answer, 0);

    KitEditorHooks::EditorSide side;
    juce::String shownTitle;
    // Records the title and answers 1 at once.
    side.showConfirmation = [&shownTitle] (const juce::MessageBoxOptions& o, std::function<void (int)> result)
    {
        shownTitle = o.getTitle();
        result (1);
    };
    auto withEditor = KitEditorHooks::makeCallbacks (processor(), side);
    withEditor.showConfirmation (juce::MessageBoxOptions().withTitle ("Overwrite kit?"), [&answer] (int a) { answer = a; });
    EXPECT_EQ (shownTitle, "Overwrite kit?");
    EXPECT_EQ (answer, 1);
}

TEST_F (HooksFixture, NoteLearnTakesTheFirstNoteOnOfItsOwnToken)
{
    const auto first = hooks.beginNoteLearn();
    const auto second = hooks.beginNoteLearn();
    // Each begin returns a fresh non-zero token; the second learn makes the first token stale.
    EXPECT_NE (first, 0u);
    EXPECT_NE (second, first);

    h.playing = false;
    // The zero-velocity note-on at sample 10 is not a note-on. The channel-10 note 61 is the first
    // real one, and it is credited to the latest token only.
    const auto out = h.run (1, 256, { { 10, 0x90, 50, 0 }, noteOn (20, 61, 10), noteOn (30, 62) });
    EXPECT_EQ (noteOnsOf (out).size(), 2u); // incoming notes still pass through

    EXPECT_FALSE (hooks.pollLearnedNote (first).has_value());
    EXPECT_EQ (hooks.pollLearnedNote (second), std::optional<int> (61));
    EXPECT_FALSE (hooks.pollLearnedNote (second).has_value()); // taken once

    // A cancelled learn drops a note that arrived before the poll.
    const auto third = hooks.beginNoteLearn();
    // The sample is offset from h.clock, so the note falls in the block being run.
    h.run (1, 256, { noteOn (h.clock + 5, 64) });
    hooks.cancelNoteLearn (third);
    // The note arrived, but cancelling the learn discards it.
    EXPECT_FALSE (hooks.pollLearnedNote (third).has_value());
}

TEST_F (HooksFixture, AuditionsPlayThroughTheOutputAndCancelSilencesThem)
{
    h.playing = false;

    // Note 128, channel 0 and channel 17 are each refused, because notes run 0 to 127 and channels
    // 1 to 16.
    EXPECT_FALSE (hooks.queueAuditionNote (128, 1));
    EXPECT_FALSE (hooks.queueAuditionNote (60, 0));
    EXPECT_FALSE (hooks.pressAuditionKey (60, 17));

    // A queued one-shot and a held key both sound in the next block.
    ASSERT_TRUE (hooks.queueAuditionNote (60, 2));
    ASSERT_TRUE (hooks.pressAuditionKey (64, 3));
    auto out = h.run (1, 256);
    ASSERT_EQ (noteOnsOf (out).size(), 2u);
    // Channel 2 shows as status 0x91, and the one-shot uses velocity 100.
    EXPECT_EQ (noteOnsOf (out)[0], (OutputEvent { out[0].sample, 0x91, 60, 100 }));
    EXPECT_EQ (noteOnsOf (out)[1].data1, 64);
    EXPECT_EQ (noteOnsOf (out)[1].channel(), 3);

    // Releasing the key ends only the held note 64; the one-shot on 60 keeps sounding.
    hooks.releaseAuditionKey();
    out = h.run (1, 256);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_EQ (out[0].data1, 64);

    // Cancel ends the sounding one-shot and drops what was queued before.
    ASSERT_TRUE (hooks.queueAuditionNote (67, 1));
    hooks.cancelAuditions();
    out = h.run (1, 256);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_EQ (out[0].data1, 60);
}

TEST_F (HooksFixture, RowPreviewsReachBothEnginesAndClearTogether)
{
    hooks.setRowPreviewNote (2, 0, 16);
    // Both engines report the same value, so the hook writes each of them.
    EXPECT_EQ (processor().liveEngine.getRowPreviewNote (Kadro::Instrument::D1), 4097);
    EXPECT_EQ (processor().playbackEngine.getRowPreviewNote (Kadro::Instrument::D1), 4097);

    // A row of 6, note 128, channel 0 and channel 17 are each refused, so the SN row stays unset.
    for (const auto& bad : { std::array<int, 3> { 6, 40, 1 }, { 1, 128, 1 }, { 1, 40, 0 }, { 1, 40, 17 } })
        hooks.setRowPreviewNote (bad[0], bad[1], bad[2]);
    EXPECT_EQ (processor().liveEngine.getRowPreviewNote (Kadro::Instrument::SN), 0);

    hooks.clearRowPreviewNotes();
    EXPECT_EQ (processor().liveEngine.getRowPreviewNote (Kadro::Instrument::D1), 0);
    EXPECT_EQ (processor().playbackEngine.getRowPreviewNote (Kadro::Instrument::D1), 0);
}

TEST_F (HooksFixture, HostPlayingAndHostNotesFollowTheAudioThread)
{
    auto before = hooks.getHostNoteActivity();
    // Before any block there is no last note, the sequence is 0 and no note is held.
    EXPECT_EQ (before.lastNote, -1);
    EXPECT_EQ (before.lastSequence, 0u);
    EXPECT_FALSE (before.held[40]);

    h.playing = false;
    // A note-on on channel 9 while the transport is stopped is still tracked.
    h.run (1, 256, { noteOn (3, 40, 9) });
    EXPECT_FALSE (hooks.isHostPlaying());

    const auto after = hooks.getHostNoteActivity();
    EXPECT_TRUE (after.held[40]);
    EXPECT_EQ (after.noteOnCounts[40], 1);
    EXPECT_EQ (after.lastNote, 40);
    EXPECT_NE (after.lastSequence, 0u);

    h.playing = true;
    h.run (1, 256);
    // isHostPlaying follows the transport only after a block has run with it.
    EXPECT_TRUE (hooks.isHostPlaying());
}

//==============================================================================
TEST (KitEditorHost, BuildsAHiddenOverlayWhoseHooksReachTheProcessor)
{
    KadroTest::hasDisplay(); // the test process's own display, before any component
    ProcessorHarness h;
    KitEditorHost host (*h.processor);

    auto& overlay = host.getOverlay();
    // The host builds the overlay hidden.
    EXPECT_FALSE (overlay.isVisible());
    ASSERT_TRUE (overlay.callbacks.activateProfile != nullptr);

    writeKitFile (KadroTest::makeTwoNoteKit ("user_host", "Host Kit"));
    // Activation through the overlay's own hooks reaches the processor's live engine.
    ASSERT_TRUE (overlay.callbacks.activateProfile ("user_host").wasOk());
    EXPECT_EQ (h.processor->liveEngine.getActiveDeviceProfileId(), "user_host");
}
} // namespace
