/*
 * Stress tests that run PatternEngine reads and edits on two threads at once, and count any result
 * that mixes two states. In the first test, a reader thread loops over snapshots, getters and
 * locked reads while the main thread edits steps, switches patterns, projects, song chains,
 * mappings and kits. In the second, a state thread restores an unnamed pattern by library index
 * while the main thread reloads the library. Each worker flags started after its first full pass
 * and stops on done. The main thread waits on started before its loop, sets done, and joins before
 * checking the counters.
 */
#include "engine/PatternEngine.h"
#include "model/PatternLibrary.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBuilders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The engine is shared by the message thread, the audio thread and the host's
// state thread. These tests run the threads' kinds of calls at once; run them
// in the ThreadSanitizer build to check that every shared access is ordered.

using Kadro::Instrument;
using Kadro::PatternData;
using KadroTest::makePattern;
using KadroTest::makeProject;
using KadroTest::makeSection;

namespace
{
// Builds a project of `sections` sections with one pattern each; the editing loop varies this
// between 1 and 3, so the section count changes under the reader.
SongMode::SectionedProject projectWith (int sections)
{
    std::vector<SongMode::ProjectSection> parts;
    for (int i = 0; i < sections; ++i)
        parts.push_back (makeSection ("Part " + juce::String (i + 1),
                                      { makePattern ("Chain " + std::to_string (i),
                                                     { { Instrument::BD, "a..." }, { Instrument::SN, "....x" } }) }));
    return makeProject (std::move (parts));
}

// Lets the other thread run at least once before this one goes on.
void waitUntilStarted (const std::atomic<bool>& started)
{
    // Spins with yield rather than a blocking wait, since only an atomic flag is shared.
    while (! started.load())
        std::this_thread::yield();
}
} // namespace

TEST (PatternEngineThreadTest, EditingWhileAnotherThreadTakesSnapshots)
{
    KadroTest::ScopedTempHome home;
    PatternEngine engine;

    std::atomic<int> sectionCallbacks { 0 };
    // The counter is read only after the join and must show that onSectionsChanged ran at least
    // once.
    engine.onSectionsChanged = [&sectionCallbacks] { ++sectionCallbacks; };

    const Kadro::PatternData first = makePattern ("First", { { Instrument::BD, "a...a...a...a..." }, { Instrument::SN, "....x.......x..." } });
    const Kadro::PatternData second = makePattern ("Second", { { Instrument::BD, "a..a..a.a......." }, { Instrument::SN, "....x..g....x..g" } });
    engine.loadPatternData (first);

    std::atomic<bool> started { false };
    std::atomic<bool> done { false };
    std::atomic<int> tornSnapshots { 0 };

    // Snapshot side: what the audio thread, the grid and the state writer read.
    std::thread reader ([&]
    {
        Kadro::RowData row;
        std::array<int, Kadro::numInstruments> channels {};
        int notes[PatternEngine::maxLayeredNotes] {};

        do
        {
            const auto snapshot = engine.getCurrentPatternSnapshot();
            const auto& name = snapshot.name;
            // Any name other than the two loaded patterns or their " - Chaos" forms, or a missing
            // BD row, counts as a torn snapshot.
            const bool known = name == "First" || name == "Second" || name == "First - Chaos" || name == "Second - Chaos";
            if (! known || snapshot.instruments.count (Instrument::BD) == 0)
                ++tornSnapshots;

            engine.copyRowInto (Instrument::BD, row);
            (void) engine.getRow (Instrument::SN);
            (void) engine.getStepForInstrument (Instrument::SN, 3.3);
            (void) engine.getSectionedProjectSnapshot();
            const int count = engine.getProjectSectionCount();
            const int active = engine.getActiveProjectSectionIndex();
            // The active index is also counted as torn when it falls outside [0, count) of the
            // count read just before it.
            if (active < 0 || active >= count)
                ++tornSnapshots;
            (void) engine.getProjectSectionName (0);
            (void) engine.getSongChainSnapshot();
            PatternData slot;
            (void) engine.getSongChainSlotCopy (0, slot);
            engine.getMidiChannelsInto (channels);
            (void) engine.getNoteLayerMapSnapshot();
            (void) engine.getCandidateNoteMapSnapshot();
            (void) engine.getMidiMapping (Instrument::SN);
            (void) engine.isCurrentPatternFillEligible();
            (void) engine.octaveOffset.load (std::memory_order_relaxed);
            (void) engine.getRowPreviewNote (Instrument::CH);
            {
                // The *Locked reads and the step sets are taken only while this thread holds
                // engineLock.
                const juce::SpinLock::ScopedLockType lock (engine.engineLock);
                (void) engine.getLayeredNotesLocked (Instrument::BD, notes, PatternEngine::maxLayeredNotes);
                (void) engine.getRowChannelLocked (Instrument::BD);
                (void) engine.userEditedSteps.size();
                (void) engine.fillSteps.size();
            }

            // Set after a full pass, so the main thread's wait guarantees the reader has run every
            // call at least once.
            started = true;
        } while (! done.load());
    });

    waitUntilStarted (started);

    // Editing side: what the editor, the grid and the kit editor do.
    for (int i = 0; i < 300; ++i)
    {
        // The edited row cycles through every instrument, and velocities cycle through 0, 50 and
        // 100.
        const auto row = Kadro::allInstruments[(size_t) (i % Kadro::numInstruments)];
        engine.setStepVelocity (row, i % 16, (i % 3) * 50);
        // The ratchet change runs from -2 to 2.
        engine.cycleRatchet (Instrument::SN, (i + 3) % 16, (i % 5) - 2);
        (void) engine.revertStepToBaseline (row, (i + 7) % 16);
        (void) engine.setFillModeEnabled (i % 4 == 1);
        // Every 10th pass reloads a pattern: "Second" on multiples of 20, "First" otherwise.
        if (i % 10 == 0)
            engine.loadPatternData (i % 20 == 0 ? second : first);

        engine.setSectionedProject (projectWith (1 + i % 3));
        engine.setSongChain (SongMode::SongChain { { first, second } });
        engine.octaveOffset.store ((i % 9) - 4, std::memory_order_relaxed);
        (void) engine.setRowPreviewNote (row, 36 + i % 12, 1 + i % 16);
        engine.setMidiMapping (Instrument::SN, i % 2 == 0 ? 40 : 38);
        engine.setMidiChannelMap ({ { Instrument::CH, 1 + i % 16 } });
        // Every 50th pass switches the kit: "multi_channel" on multiples of 100, "gm_standard"
        // otherwise.
        if (i % 50 == 0)
            (void) engine.trySetActiveDeviceProfile (i % 100 == 0 ? "multi_channel" : "gm_standard", true, true);
    }
    engine.clearRowPreviewNotes();

    // The reader finishes its current pass and then leaves its loop.
    done = true;
    reader.join();

    EXPECT_EQ (tornSnapshots.load(), 0);
    EXPECT_GT (sectionCallbacks.load(), 0);
}

TEST (PatternEngineThreadTest, ReloadingTheLibraryWhileTheStateThreadRestores)
{
    KadroTest::ScopedTempHome home;
    ASSERT_TRUE (Kadro::saveUserPatternsToDisk ({ makePattern ("User One", { { Instrument::BD, "a..." }, { Instrument::SN, "" } }) }));
    PatternEngine engine;

    std::atomic<bool> started { false };
    std::atomic<bool> done { false };
    std::atomic<int> wrongNames { 0 };

    // A state restore names an unnamed pattern from the library entry at its
    // saved index, reading the library under the lock.
    std::thread stateThread ([&]
    {
        PatternData unnamed;
        unnamed.instruments[Instrument::BD] = "a...";
        PatternData entry;
        do
        {
            // Index 204 is the first entry after the 204 factory patterns, that is "User One",
            // whose name should fill the empty one.
            engine.restoreLivePattern (unnamed, std::nullopt, 204);
            if (engine.getCurrentPatternSnapshot().name != "User One")
                ++wrongNames;
            (void) engine.getLibraryPatternCopy (3, entry);
            started = true;
        } while (! done.load());
    });

    waitUntilStarted (started);
    // Each reload rebuilds the library while the state thread is still restoring from it.
    for (int i = 0; i < 20; ++i)
        engine.loadAllPatterns(); // message thread

    done = true;
    stateThread.join();

    EXPECT_EQ (wrongNames.load(), 0);
    // 204 factory patterns plus the one user pattern.
    EXPECT_EQ (engine.getLibrarySize(), 205);
}
