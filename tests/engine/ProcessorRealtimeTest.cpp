// The audio thread's side of playback: the song prepared for it, the hand-over
// of prepared songs, and blocks that run while every other thread holds its
// locks.

#include "engine/PreparedSongExchange.h"
#include "engine/ProcessorHarness.h"
#include "support/AllocationCounter.h"
#include "support/LockWaitCounter.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using Kadro::Instrument;
using Kadro::Playback::PreparedSong;
using Kadro::Playback::PreparedSongExchange;
using Kadro::Playback::RowRouting;
using KadroTest::ProcessorHarness;
using KadroTest::makeProject;
using KadroTest::makeSection;
using KadroTest::patternOf;

std::vector<int> notesOf (const RowRouting& route) { return { route.notes, route.notes + route.noteCount }; }

//==============================================================================
// What a chain slot plays, prepared from the live engine, is what the
// playback engine plays once the slot is loaded into it the way block
// playback loads it (kit, channels, pattern, and the live note layers for a
// pattern without note lists of its own).
TEST (PreparedSong, SlotsPlayWhatAPlaybackEngineLoadedWithThemPlays)
{
    const KadroTest::ScopedTempHome home;
    PatternEngine live, playback;

    ASSERT_TRUE (live.trySetActiveDeviceProfile ("bitwig_drum_machine", false, false));
    live.setMidiMapping (Instrument::SN, 40);                                      // a live layer of its own
    live.setNoteLayerMap ([&] { auto l = live.getNoteLayerMapSnapshot(); l[Instrument::CH].assign (l[Instrument::CH].size(), true); return l; }());
    live.setMidiChannelMap ({ { Instrument::BD, 3 }, { Instrument::OH, 12 } });

    const Kadro::PatternData plain = patternOf ({ { Instrument::BD, "a.x.[axg].3.x..x" }, { Instrument::SN, "....x..g....x.9." },
                                                  { Instrument::CH, "xxxxxxxxxxxxxxxxxxxxxxxx" } })
                                         .chances (Instrument::CH, std::vector<int> (16, 70));
    auto layered = patternOf ({ { Instrument::BD, "x..............." }, { Instrument::OH, "..x...x...x...x." } }, 2).build();
    layered.noteLayers[Instrument::BD] = { 35, 36 };
    layered.noteMappings[Instrument::OH] = 46;
    layered.noteMappings[Instrument::D1] = 1; // a note no candidate has: the row keeps its default
    live.setSectionedProject (makeProject ({ makeSection ("A", { plain, layered }, 2), makeSection ("B") }));

    const auto song = Kadro::Playback::prepareSong (live);
    ASSERT_EQ (song->sectionCount, 2);
    ASSERT_EQ (song->sections.size(), 2u);
    EXPECT_DOUBLE_EQ (song->sections[0].lengthBeats, 24.0);
    EXPECT_DOUBLE_EQ (song->sections[0].passBeats, 12.0);
    EXPECT_EQ (song->sections[1].slotCount, 0);
    EXPECT_DOUBLE_EQ (song->songLength, 28.0);

    const std::vector<Kadro::PatternData> slots { plain, layered };
    for (int slot = 0; slot < 2; ++slot)
    {
        const auto& pattern = slots[(size_t) slot];
        // The slot as block playback used to load it into the playback engine.
        playback.trySetActiveDeviceProfile (live.getActiveDeviceProfileId(), false, false);
        playback.setMidiChannelMap (live.getMidiChannelMapSnapshot());
        playback.loadPatternData (pattern);
        if (pattern.noteLayers.empty() && pattern.noteMappings.empty())
            playback.restoreNoteLayerMap (live.getNoteLayerMapSnapshot(), live.getCandidateNoteMapSnapshot());

        std::array<RowRouting, Kadro::numInstruments> expectedRoutes {};
        PatternEngine::RowMap expectedRows;
        {
            const juce::SpinLock::ScopedLockType lock (playback.engineLock);
            playback.getRowRoutesLocked (expectedRoutes);
            expectedRows = playback.liveRows;
        }

        const auto& prepared = song->pattern (song->slots[(size_t) slot].pattern);
        for (const auto row : Kadro::allInstruments)
        {
            const auto r = (size_t) row;
            const auto expected = expectedRows.find (row);
            EXPECT_EQ (prepared.hasRow[r], expected != expectedRows.end()) << slot << " " << r;
            if (expected != expectedRows.end())
                EXPECT_EQ (prepared.rows[r], expected->second) << slot << " " << r;
            EXPECT_EQ (notesOf (song->routes (prepared)[r]), notesOf (expectedRoutes[r])) << slot << " " << r;
            EXPECT_EQ (song->routes (prepared)[r].channel, expectedRoutes[r].channel) << slot << " " << r;
        }
    }

    // The live pattern plays through the live engine's own routing.
    std::array<RowRouting, Kadro::numInstruments> liveRoutes {};
    {
        const juce::SpinLock::ScopedLockType lock (live.engineLock);
        live.getRowRoutesLocked (liveRoutes);
    }
    for (const auto row : Kadro::allInstruments)
        EXPECT_EQ (notesOf (song->routes (song->pattern (song->livePattern))[(size_t) row]), notesOf (liveRoutes[(size_t) row]));
}

//==============================================================================
TEST (PreparedSongExchange, TheAudioThreadTakesTheNewestSongAndFreesNothing)
{
    PreparedSongExchange exchange;
    EXPECT_EQ (exchange.acquire(), nullptr);

    const auto makeSong = [] (int count)
    {
        auto song = std::make_unique<PreparedSong>();
        song->sectionCount = count;
        return song;
    };

    exchange.publish (makeSong (1));
    exchange.publish (makeSong (2)); // the first was never taken: freed here

    const PreparedSong* taken = nullptr;
    size_t allocations = 0, frees = 0;
    {
        const KadroTest::ScopedAllocationCount count;
        taken = exchange.acquire();
        allocations = count.count();
        frees = count.frees();
    }
    ASSERT_NE (taken, nullptr);
    EXPECT_EQ (taken->sectionCount, 2);
    EXPECT_EQ (exchange.acquire(), taken); // nothing newer

    // Songs published while the audio thread plays are taken one by one; the
    // ones it stops playing are freed by the next publish, not by it.
    for (int i = 3; i < 40; ++i)
    {
        exchange.publish (makeSong (i));
        const KadroTest::ScopedAllocationCount count;
        EXPECT_EQ (exchange.acquire()->sectionCount, i);
        allocations += count.count();
        frees += count.frees();
    }

    if (KadroTest::ScopedAllocationCount::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (frees, 0u);
    }
}

// Two threads publish while the audio thread takes songs: every song it gets
// is whole (ThreadSanitizer checks the hand-over), and the songs it gets never
// go back in time for one publisher.
TEST (PreparedSongExchange, PublishersAndTheAudioThreadRunTogether)
{
    PreparedSongExchange exchange;
    std::atomic<bool> stop { false };

    const auto publisher = [&] (int id)
    {
        for (int i = 1; i <= 2000; ++i)
        {
            auto song = std::make_unique<PreparedSong>();
            song->sectionCount = i;
            song->activeSectionIndex = id;
            song->slots.resize ((size_t) (i % 7));
            exchange.publish (std::move (song));
        }
    };

    std::thread a (publisher, 0), b (publisher, 1);
    std::thread audio ([&]
    {
        int last[2] = { 0, 0 };
        while (! stop)
        {
            if (const auto* song = exchange.acquire())
            {
                EXPECT_EQ (song->slots.size(), (size_t) (song->sectionCount % 7));
                auto& previous = last[song->activeSectionIndex];
                EXPECT_GE (song->sectionCount, previous);
                previous = song->sectionCount;
            }
        }
    });

    a.join();
    b.join();
    stop = true;
    audio.join();
}

//==============================================================================
// Blocks across slot and section changes run to their end while another
// thread holds both engines' locks, the editor state's lock and the
// publishers' lock: the audio thread takes none of them.
TEST (ProcessorRealtime, BlocksRunWhileAnotherThreadHoldsEveryLock)
{
    ProcessorHarness h (48000.0, 512);
    auto& p = *h.processor;
    p.liveEngine.setSectionedProject (
        makeProject ({ makeSection ("A", { patternOf ({ { Instrument::BD, "x...x...x...x..." } }),
                                           patternOf ({ { Instrument::SN, "....x.......x..." } }) }),
                       makeSection ("B", { patternOf ({ { Instrument::CH, "x.x.x.x.x.x.x.x." } }, 2) }) }));
    p.sectionParameter->setValueNotifyingHost (1.0f); // Auto-Advance
    h.run (4, 512);

    std::mutex m;
    std::condition_variable changed;
    bool holding = false, blocksDone = false, doneWhileHeld = false;

    std::thread holder ([&]
    {
        const juce::SpinLock::ScopedLockType live (p.liveEngine.engineLock);
        const juce::SpinLock::ScopedLockType playback (p.playbackEngine.engineLock);
        const juce::ScopedLock editor (p.editorStateLock);
        const std::lock_guard<std::mutex> publishers (ProcessorTestAccess::publisherMutex (p));

        std::unique_lock<std::mutex> lock (m);
        holding = true;
        changed.notify_all();
        // A guard against hanging: a block that waits for these locks never
        // finishes while they are held.
        changed.wait_for (lock, std::chrono::seconds (20), [&] { return blocksDone; });
        doneWhileHeld = blocksDone;
    });

    {
        std::unique_lock<std::mutex> lock (m);
        changed.wait (lock, [&] { return holding; });
    }

    size_t waits = 0;
    std::vector<KadroTest::OutputEvent> out;
    out.reserve (1 << 16);
    {
        const KadroTest::ScopedLockWaitCount count;
        for (int i = 0; i < 1500; ++i) // 16 beats: every slot and both sections
            h.runOne (512, out);
        waits = count.count();
    }

    {
        const std::lock_guard<std::mutex> lock (m);
        blocksDone = true;
    }
    changed.notify_all();
    holder.join();

    EXPECT_TRUE (doneWhileHeld);
    EXPECT_FALSE (out.empty());
    if (KadroTest::ScopedLockWaitCount::isAvailable())
        EXPECT_EQ (waits, 0u);
}
} // namespace
