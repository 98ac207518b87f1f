/*
 * Tests how PatternEngine routes each instrument row to MIDI notes, channels and preview notes
 * under different kits. Each test writes kit JSON into the user profile folder, builds a fresh
 * engine and activates a kit by id. It then reads layer flags, candidate lists, mappings and
 * channels through snapshot getters, or reads the engine's fields directly under engineLock. A
 * row's layer flags are a bool vector parallel to its candidate note list, and getMidiMapping
 * reports a single note chosen from them.
 */
#include "engine/PatternEngine.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using Kadro::Instrument;
using DeviceProfiles::DeviceProfileManager;

namespace
{
using Flags = std::vector<bool>;

// Writes a user kit file; rows is the text of its "instruments" object.
void writeKit (const juce::String& id, const juce::String& rows)
{
    // ASSERT_TRUE inside a void helper returns only from writeKit, so a failed write records a
    // fatal failure but the calling test body still runs on.
    const auto folder = DeviceProfileManager::getUserProfileDirectory();
    ASSERT_TRUE (folder.createDirectory());
    // The id serves as both id and name, and rows is pasted in raw, so it must be valid JSON
    // members; rows "\"BD\": {\"notes\": [36]}" gives {"id": "x", "name": "x", "instruments":
    // {"BD": {"notes": [36]}}}.
    ASSERT_TRUE (folder.getChildFile (id + ".json")
                     .replaceWithText ("{\"id\": \"" + id + "\", \"name\": \"" + id + "\", \"instruments\": {" + rows + "}}"));
}

class PatternEngineRoutingTest : public ::testing::Test
{
protected:
    KadroTest::ScopedTempHome home;

    // Returns an empty vector for a row missing from the snapshot, so a missing row and a row with
    // no flags compare equal.
    static Flags layerOf (const PatternEngine& engine, Instrument row)
    {
        const auto layers = engine.getNoteLayerMapSnapshot();
        const auto found = layers.find (row);
        return found != layers.end() ? found->second : Flags {};
    }

    // Reads baselineNoteLayerMap directly rather than through a snapshot, so it holds engineLock
    // and needs a non-const engine.
    static Flags baselineLayerOf (PatternEngine& engine, Instrument row)
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        const auto found = engine.baselineNoteLayerMap.find (row);
        return found != engine.baselineNoteLayerMap.end() ? found->second : Flags {};
    }
};
} // namespace

TEST_F (PatternEngineRoutingTest, DefaultLayersFollowTheKitDefaultIndex)
{
    writeKit ("kit_a", "\"SN\": {\"notes\": [38, 40, 39], \"default_index\": 1}, "
                       "\"D2\": {\"notes\": [38, 40, 39], \"default_index\": 7}");
    // The engine is built after the kit file exists, so activating "kit_a" below can find it.
    PatternEngine engine;

    // gm_standard: D1 and D2 share 54 notes, default index 0 and 6.
    EXPECT_EQ (engine.getMidiMapping (Instrument::D1), 43);
    EXPECT_EQ (engine.getMidiMapping (Instrument::D2), 37);
    EXPECT_EQ (layerOf (engine, Instrument::D1).size(), 54u);

    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("kit_a", false, false));
    // default_index 1 picks the second candidate, so only flag 1 is set and the mapping reads that
    // candidate, 40.
    EXPECT_EQ (layerOf (engine, Instrument::SN), (Flags { false, true, false }));
    EXPECT_EQ (engine.getMidiMapping (Instrument::SN), 40);

    // A default index outside the list leaves the row silent; the mapping
    // then falls back to the row's fixed note (47 for D2, not 37).
    EXPECT_EQ (layerOf (engine, Instrument::D2), (Flags { false, false, false }));
    EXPECT_EQ (engine.getMidiMapping (Instrument::D2), 47);

    // A row the kit does not define uses the built-in candidates.
    EXPECT_EQ (layerOf (engine, Instrument::BD), (Flags { true, false }));
    // BD has two built-in candidates with the first one on, which gives mapping 36.
    EXPECT_EQ (engine.getMidiMapping (Instrument::BD), 36);
}

TEST_F (PatternEngineRoutingTest, ChoosingANoteSetsEveryCandidateWithIt)
{
    // Candidates 45, 47, 45, 50 with default index 3 start with only the flag for 50 set.
    writeKit ("dupes", "\"D1\": {\"notes\": [45, 47, 45, 50], \"default_index\": 3}");
    PatternEngine engine;
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("dupes", false, false));
    // Captured before the mapping changes so the test can show that setMidiMapping edits only the
    // live layers.
    const auto baselineBefore = baselineLayerOf (engine, Instrument::D1);

    // 99 matches no candidate, so the flags keep their default-index state.
    engine.setMidiMapping (Instrument::D1, 99); // no candidate has it
    EXPECT_EQ (layerOf (engine, Instrument::D1), (Flags { false, false, false, true }));

    engine.setMidiMapping (Instrument::D1, 45);
    // 45 sits at positions 0 and 2, so both flags turn on and the flag for 50 turns off.
    EXPECT_EQ (layerOf (engine, Instrument::D1), (Flags { true, false, true, false }));
    EXPECT_EQ (engine.getMidiMapping (Instrument::D1), 45);
    EXPECT_EQ (baselineLayerOf (engine, Instrument::D1), baselineBefore);

    // The audio thread's allocation-free read gives the same notes.
    int notes[PatternEngine::maxLayeredNotes] {};
    // The lock is held to the end of the test because getLayeredNotesLocked expects its caller to
    // hold engineLock.
    const juce::SpinLock::ScopedLockType lock (engine.engineLock);
    // Returns how many notes it wrote; each set flag writes its note, so duplicate 45s are not
    // merged.
    ASSERT_EQ (engine.getLayeredNotesLocked (Instrument::D1, notes, PatternEngine::maxLayeredNotes), 2);
    EXPECT_EQ (notes[0], 45);
    EXPECT_EQ (notes[1], 45);
    // A capacity of 1 caps the count at 1 even though two flags are set.
    EXPECT_EQ (engine.getLayeredNotesLocked (Instrument::D1, notes, 1), 1);
}

TEST_F (PatternEngineRoutingTest, ChannelsComeFromTheActiveKitCopy)
{
    writeKit ("bd_only", "\"BD\": {\"notes\": [36], \"channel\": 3}, \"SN\": {\"notes\": []}");
    PatternEngine engine;

    const PatternEngine::ChannelMap allTen { { Instrument::BD, 10 }, { Instrument::SN, 10 }, { Instrument::D1, 10 },
                                             { Instrument::D2, 10 }, { Instrument::CH, 10 }, { Instrument::OH, 10 } };
    // On the default kit every row starts on channel 10.
    EXPECT_EQ (engine.getMidiChannelMapSnapshot(), allTen);

    // Channel 0 for BD and 17 for SN are dropped while CH's 5 is kept, which matches the 1 to 16
    // range; rows left out of the map keep their channel.
    engine.setMidiChannelMap ({ { Instrument::BD, 0 }, { Instrument::SN, 17 }, { Instrument::CH, 5 } });
    auto expected = allTen;
    expected[Instrument::CH] = 5;
    EXPECT_EQ (engine.getMidiChannelMapSnapshot(), expected);

    std::array<int, Kadro::numInstruments> channels {};
    engine.getMidiChannelsInto (channels);
    // The array is indexed in row order BD, SN, D1, D2, CH, OH, so CH's 5 sits at index 4.
    EXPECT_EQ (channels, (std::array<int, 6> { 10, 10, 10, 10, 5, 10 }));

    // A user kit that defines only BD (and an empty SN): other rows play on
    // channel 1 and cannot be given another channel.
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("bd_only", false, false));
    // OH is not in this kit, so its 10 is ignored, while BD's 7 lands in the engine's copy of the
    // kit.
    engine.setMidiChannelMap ({ { Instrument::OH, 10 }, { Instrument::BD, 7 } });
    const auto userChannels = engine.getMidiChannelMapSnapshot();
    // The snapshot still lists all six rows, including those the kit leaves out.
    EXPECT_EQ (userChannels.size(), 6u);
    EXPECT_EQ (userChannels.at (Instrument::BD), 7);
    EXPECT_EQ (userChannels.at (Instrument::OH), 1);
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        // The locked per-row getter agrees with the snapshot.
        EXPECT_EQ (engine.getRowChannelLocked (Instrument::BD), 7);
    }

    // The kit file keeps its own channel; only the engine's copy changed.
    EXPECT_TRUE (DeviceProfileManager::getUserProfileFile ("bd_only").loadFileAsString().contains ("\"channel\": 3"));

    // An empty candidate list hides the row from the candidate map.
    const auto candidates = engine.getCandidateNoteMapSnapshot();
    EXPECT_EQ (candidates.count (Instrument::SN), 0u);
    EXPECT_EQ (candidates.at (Instrument::BD), std::vector<int> { 36 });
    // CH is not defined by this kit, so it shows its built-in candidates.
    EXPECT_EQ (candidates.at (Instrument::CH), (std::vector<int> { 42, 82 }));

    // An active id that no kit has: channels read from the first kit, and
    // channel writes go nowhere.
    {
        const juce::SpinLock::ScopedLockType lock (engine.engineLock);
        // The id is written straight into the profile manager under the lock, bypassing
        // trySetActiveDeviceProfile and its checks.
        engine.profileManager.activeProfileId = "nobody";
    }
    engine.setMidiChannelMap ({ { Instrument::BD, 2 } });
    // The map equals `expected`, which includes the CH 5 set while the default kit was active, and
    // the BD 2 write is dropped.
    EXPECT_EQ (engine.getMidiChannelMapSnapshot(), expected);
}

TEST_F (PatternEngineRoutingTest, RestoredLayersFollowNoteNumbers)
{
    writeKit ("swapped", "\"BD\": {\"notes\": [35, 36]}, \"SN\": {\"notes\": [38, 40]}, \"CH\": {\"notes\": [42]}");
    PatternEngine engine;
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("swapped", false, false));
    // OH is left out of the restore below, so its flags are captured for comparison.
    const auto ohBefore = layerOf (engine, Instrument::OH);

    const PatternEngine::NoteLayerMap saved { { Instrument::BD, { false, true } },
                                              { Instrument::SN, { true, true } },
                                              { Instrument::D1, { true, false, true, false, true } },
                                              { Instrument::CH, { true } } };
    // Saved flags are positional against these saved note lists, and restore matches them to the
    // kit's candidates by note number. For BD, saved [36, 35] with {false, true} means 35 was on;
    // the kit lists 35 first, so the result is {true, false}.
    const PatternEngine::NoteListMap savedNotes { { Instrument::BD, { 36, 35 } },
                                                  { Instrument::SN, {} },
                                                  { Instrument::CH, { 99 } } };
    engine.restoreNoteLayerMap (saved, savedNotes);

    EXPECT_EQ (layerOf (engine, Instrument::BD), (Flags { true, false })); // 35 sits first now
    EXPECT_EQ (layerOf (engine, Instrument::SN), (Flags { false, false })); // no saved notes: silent
    EXPECT_EQ (layerOf (engine, Instrument::D1), (Flags { true, false, true, false, true })); // verbatim
    EXPECT_EQ (layerOf (engine, Instrument::CH), (Flags { false })); // a user kit gains no notes
    EXPECT_EQ (layerOf (engine, Instrument::OH), ohBefore);          // not named: unchanged
    // After a restore the live layers equal the baseline, so restoreNoteLayerMap writes both.
    EXPECT_EQ (engine.getNoteLayerMapSnapshot(), [&]
               {
                   const juce::SpinLock::ScopedLockType lock (engine.engineLock);
                   return engine.baselineNoteLayerMap;
               }());

    // On a factory kit a saved note it lacks becomes a candidate and sounds.
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("gm_standard", false, false));
    // Saved CH notes 42 and 99 with 99 on: 99 is appended after the factory candidates 42, 82 and
    // 44, and only its flag is set.
    engine.restoreNoteLayerMap ({ { Instrument::CH, { false, true } } }, { { Instrument::CH, { 42, 99 } } });
    EXPECT_EQ (engine.getCandidateNoteMapSnapshot().at (Instrument::CH), (std::vector<int> { 42, 82, 44, 99 }));
    EXPECT_EQ (layerOf (engine, Instrument::CH), (Flags { false, false, false, true }));
    EXPECT_EQ (engine.getMidiMapping (Instrument::CH), 99);
}

TEST_F (PatternEngineRoutingTest, SavedFactoryNotesGrowFactoryKitsOnly)
{
    writeKit ("user_kit", "\"CH\": {\"notes\": [42, 46]}");
    PatternEngine engine;

    // On the default factory kit, 99 is appended as a CH candidate, but both live and baseline
    // flags keep the first candidate on and pad the new slots with false.
    engine.retainSavedFactoryNotes ({ { Instrument::CH, { 42, 99 } } });
    EXPECT_EQ (engine.getCandidateNoteMapSnapshot().at (Instrument::CH), (std::vector<int> { 42, 82, 44, 99 }));
    EXPECT_EQ (layerOf (engine, Instrument::CH), (Flags { true, false, false, false }));
    EXPECT_EQ (baselineLayerOf (engine, Instrument::CH), (Flags { true, false, false, false }));

    // On a user kit only the flag lists are fitted to the candidate count.
    ASSERT_TRUE (engine.trySetActiveDeviceProfile ("user_kit", false, false));
    // Four flags on a two-candidate row make the flag list longer than the candidate list before
    // retainSavedFactoryNotes runs.
    engine.setNoteLayerMap ({ { Instrument::CH, { true, true, true, true } } });
    engine.retainSavedFactoryNotes ({ { Instrument::CH, { 99 } }, { Instrument::OH, { 46 } } });
    // On a user kit the saved 99 adds no candidate, so the list stays 42, 46.
    EXPECT_EQ (engine.getCandidateNoteMapSnapshot().at (Instrument::CH), (std::vector<int> { 42, 46 }));
    EXPECT_EQ (layerOf (engine, Instrument::CH), (Flags { true, true }));
    // The baseline also ends up {true, true}, matching the live flags.
    EXPECT_EQ (baselineLayerOf (engine, Instrument::CH), (Flags { true, true }));
    EXPECT_EQ (layerOf (engine, Instrument::OH), (Flags { false, false })); // created, fitted, clear
}

TEST_F (PatternEngineRoutingTest, RowPreviewNotesAreCheckedAndCleared)
{
    PatternEngine engine;

    EXPECT_TRUE (engine.setRowPreviewNote (Instrument::SN, 40, 10));
    // The stored value is channel * 256 + note + 1: 10 * 256 + 40 + 1 = 2601. An unset row reads
    // 0.
    EXPECT_EQ (engine.getRowPreviewNote (Instrument::SN), 10 * 256 + 40 + 1);
    // rowPreviewNotes is indexed by row position, and SN is index 1.
    EXPECT_EQ (engine.rowPreviewNotes[1].load(), 10 * 256 + 40 + 1);

    // Note 128, channel 0, channel 17 and row value 6 are each rejected, and BD stays unset at 0.
    EXPECT_FALSE (engine.setRowPreviewNote (Instrument::BD, 128, 1));
    EXPECT_FALSE (engine.setRowPreviewNote (Instrument::BD, 36, 0));
    EXPECT_FALSE (engine.setRowPreviewNote (Instrument::BD, 36, 17));
    EXPECT_FALSE (engine.setRowPreviewNote (static_cast<Instrument> (6), 36, 1));
    EXPECT_EQ (engine.getRowPreviewNote (Instrument::BD), 0);

    // Clearing resets every row to 0.
    engine.clearRowPreviewNotes();
    for (const auto row : Kadro::allInstruments)
        EXPECT_EQ (engine.getRowPreviewNote (row), 0);
}
