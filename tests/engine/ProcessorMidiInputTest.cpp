/*
 * Feeds MIDI into a processor through ProcessorHarness blocks and compares the output events
 * (sample, status byte, two data bytes) with what went in. Each test checks one input-side
 * feature: pass-through with per-note activity counts, note learn by token, a timed audition note,
 * and prepareToPlay clearing host holds and ending a pressed audition key.
 */
#include "engine/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
using KadroTest::OutputEvent;
using KadroTest::ProcessorHarness;

TEST (ProcessorMidiInput, IncomingMidiPassesThroughAndIsCounted)
{
    ProcessorHarness h;
    // Note 38 goes on at channel 1 (0x90) and channel 2 (0x91), then off at channel 1 (0x80); both
    // note-ons count toward the total.
    const std::vector<OutputEvent> input { { 10, 0x90, 38, 90 }, { 300, 0x91, 38, 80 }, { 700, 0x80, 38, 0 } };
    const auto out = h.run (2, 512, input);

    // The fresh instance's pattern is empty: only what came in goes out.
    EXPECT_EQ (out, input);

    const auto activity = h.processor->getHostNoteActivity();
    EXPECT_TRUE (activity.held[38]); // one of the two note-ons is still held
    EXPECT_EQ (activity.noteOnCounts[38], 2);
    EXPECT_EQ (activity.lastNote, 38);
}

TEST (ProcessorMidiInput, ALearnCompletesOnTheFirstNoteOnWhilePlayingAndTheNoteStillGoesOut)
{
    ProcessorHarness h;
    h.run (2, 512);
    const auto token = h.processor->beginNoteLearn();
    EXPECT_FALSE (h.processor->pollLearnedNote (token).has_value());

    // The velocity-0 note-on at 42 does not complete the learn; 57 with velocity 1 does, so the
    // later note 60 is not learned.
    const std::vector<OutputEvent> input { { h.clock + 5, 0x99, 42, 0 }, { h.clock + 20, 0x93, 57, 1 },
                                           { h.clock + 30, 0x90, 60, 100 } };
    const auto out = h.run (1, 512, input);
    EXPECT_EQ (out, input);

    EXPECT_FALSE (h.processor->pollLearnedNote (token + 1).has_value());
    EXPECT_EQ (h.processor->pollLearnedNote (token), std::optional<int> (57));
    EXPECT_FALSE (h.processor->pollLearnedNote (token).has_value()); // taken
}

TEST (ProcessorMidiInput, AnAuditionNoteSoundsForAHundredAndTwentyMilliseconds)
{
    ProcessorHarness h;
    h.playing = false;
    h.run (1, 512);
    ASSERT_TRUE (h.processor->queueAuditionNote (36, 10));

    const auto start = h.clock;
    const auto out = h.run (12, 512);
    ASSERT_EQ (out.size(), 2u);
    EXPECT_EQ (out[0], (OutputEvent { start, 0x99, 36, 100 }));
    // 120 ms at 48 kHz is 5,760 samples, which is 11 × 512 + 128; both events are on channel 10
    // (0x99, 0x89).
    EXPECT_EQ (out[1], (OutputEvent { start + 5760, 0x89, 36, 0 })); // block 11, sample 128
}

TEST (ProcessorMidiInput, PreparingAgainCancelsAuditionsAndHostHolds)
{
    ProcessorHarness h;
    h.run (1, 512, { { 0, 0x90, 40, 100 } });
    ASSERT_TRUE (h.processor->getHostNoteActivity().held[40]);
    ASSERT_TRUE (h.processor->pressAuditionKey (50, 2));
    h.run (1, 512);

    h.processor->prepareToPlay (48000.0, 4096);
    // The hold is gone right after prepareToPlay, before any further block runs.
    EXPECT_FALSE (h.processor->getHostNoteActivity().held[40]);

    h.playing = false;
    const auto out = h.run (1, 512);
    ASSERT_EQ (out.size(), 1u);
    // 0x81 is a note-off on channel 2, the channel the audition key was pressed on.
    EXPECT_EQ (out[0].status, 0x81);
    EXPECT_EQ (out[0].data1, 50);
}
} // namespace
