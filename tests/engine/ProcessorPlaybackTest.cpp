/*
 * Drives KadroAudioProcessor through ProcessorHarness at 48 kHz and 120 BPM, where a beat is
 * 24,000 samples and a sixteenth step 6,000, and compares the MIDI it emits with exact
 * expectations. Small helpers install a song into the live engine, read a row's notes and channel
 * from the kit under the engine lock, and predict hit samples from the documented Speed table. The
 * tests cover section and slot tracking, host jumps and loops, queued sections, Speed, golden
 * one-row fixtures, block-size independence, allocation-free playback, absurd tempos and
 * positions, and parameter layout and text parsing.
 */
#include "engine/ProcessorHarness.h"
#include "support/AllocationCounter.h"
#include "support/HangGuard.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <ostream>

namespace KadroTest
{
// Lets GoogleTest print a mismatched OutputEvent readably, with the status byte in hex so the
// message type and channel show directly.
void PrintTo (const OutputEvent& e, std::ostream* os)
{
    *os << "{" << e.sample << ": " << std::hex << e.status << std::dec << " " << e.data1 << " " << e.data2 << "}";
}
} // namespace KadroTest

namespace
{
using Kadro::Instrument;
using KadroTest::OutputEvent;
using KadroTest::ProcessorHarness;
using KadroTest::makeProject;
using KadroTest::makeSection;
using KadroTest::patternOf;

// Installs the sections as the live engine's sectioned project; every test below builds its song
// through this.
void setSong (KadroAudioProcessor& p, std::vector<SongMode::ProjectSection> sections)
{
    p.liveEngine.setSectionedProject (makeProject (std::move (sections)));
}

// The row's notes and channel in the live engine's kit.
std::pair<std::vector<int>, int> routingOf (PatternEngine& engine, Instrument row)
{
    // Both reads happen under the engine's spin lock, so the notes and the channel come from the
    // same kit state; 128 slots hold any set of MIDI notes.
    const juce::SpinLock::ScopedLockType lock (engine.engineLock);
    int notes[128];
    const int count = engine.getLayeredNotesLocked (row, notes, 128);
    return { std::vector<int> (notes, notes + count), engine.getRowChannelLocked (row) };
}

std::vector<OutputEvent> noteOns (const std::vector<OutputEvent>& events)
{
    std::vector<OutputEvent> result;
    std::copy_if (events.begin(), events.end(), std::back_inserter (result), [] (const auto& e) { return e.isNoteOn(); });
    return result;
}

// The Speed steps as the manual gives them, in parameter order: the label and
// how fast the steps run against sixteenths.
struct DocumentedSpeed
{
    const char* label;
    double multiplier;
};

// Index i is the Speed step reached by setting the parameter to i / 4; index 2, 1/16 at 1.0, is
// the default.
constexpr DocumentedSpeed documentedSpeeds[] { { "1/8", 0.5 }, { "1/8T", 0.75 }, { "1/16", 1.0 }, { "1/16T", 1.5 }, { "1/32", 2.0 } };

// The samples (48 kHz, 120 BPM, from beat 0) of a row's hits over the first
// 64 steps at a Speed setting, up to the given number of beats.
std::vector<int64_t> expectedHitSamples (const Kadro::RowData& row, int speed, int beats)
{
    const double multiplier = documentedSpeeds[speed].multiplier;
    std::vector<int64_t> expected;
    for (int s = 0; s < 64; ++s)
    {
        // Step s lands at s / 4 beats divided by the multiplier: at 1/8 (0.5) step 4 is at 48,000
        // samples, at 1/8T (0.75) step 1 is at 8,000, each rounded to the nearest sample.
        const auto sample = (int64_t) std::llround ((s / 4.0) / multiplier * 24000.0);
        // The row repeats every stepCount steps; only steps with velocity above zero sound, and
        // hits at or past the beat limit are dropped, since 64 steps span 8 beats at 1/32 but 32
        // beats at 1/8.
        if (sample < beats * 24000 && row.velocities[(size_t) (s % row.stepCount)] > 0)
            expected.push_back (sample);
    }
    return expected;
}

// Keeps only the sample positions so hit timing can be compared without status or velocity.
std::vector<int64_t> samplesOf (const std::vector<OutputEvent>& events)
{
    std::vector<int64_t> result;
    for (const auto& e : events)
        result.push_back (e.sample);
    return result;
}

//==============================================================================
TEST (ProcessorSections, ProgressThroughATwentyFourBeatSection)
{
    ProcessorHarness h;
    // The expectations below imply slot 0 spans 4 beats and slot 1 spans 8, and the section runs
    // 24 beats, twice the slots' 12.
    setSong (*h.processor, { makeSection ("A", { patternOf ({ { Instrument::BD, "x..............." } }, 1),
                                                 patternOf ({ { Instrument::SN, "x..............." } }, 2) },
                                         2) });

    h.run (120, 1000); // 120 000 samples = 5 beats at 120 BPM
    std::vector<OutputEvent> out;
    h.runOne (1000, out);

    EXPECT_EQ (h.processor->playingSectionIndex.load(), 0);
    EXPECT_EQ (h.processor->playingSlotIndex.load(), 1);
    // Beat 5 is 1 beat into slot 1's 8, giving 0.125, and 5 of the section's 24 beats.
    EXPECT_FLOAT_EQ (h.processor->slotProgress.load(), 0.125f);
    EXPECT_FLOAT_EQ (h.processor->sectionProgress.load(), 5.0f / 24.0f);
}

TEST (ProcessorSections, AutoAdvanceFollowsTheHostPosition)
{
    struct Case
    {
        double ppq;
        int section;
        double sectionStart;
    };
    // The song is 24 beats, 8 then 16, and the host position folds into it: 30 is beat 6 of the
    // repeat starting at 24; 10 lies in Sixteen, which starts at 8; -2 folds to beat 22, so
    // Sixteen started at -16.
    const Case cases[] { { 30.0, 0, 24.0 }, { 10.0, 1, 8.0 }, { -2.0, 1, -16.0 } };

    for (const auto& c : cases)
    {
        ProcessorHarness h;
        setSong (*h.processor, { makeSection ("Eight", { patternOf ({ { Instrument::BD, "x" } }, 2) }),
                                 makeSection ("Sixteen", { patternOf ({ { Instrument::SN, "x" } }, 4) }) });
        h.processor->sectionParameter->setValue (1.0f); // the last step: Auto-Advance
        ASSERT_TRUE (h.processor->isAutoAdvanceParameterSelected());

        // With Auto-Advance the section comes from the host position, not from the parameter.
        h.locateToBeat (c.ppq);
        h.run (1, 256);
        EXPECT_EQ (ProcessorTestAccess::currentSection (*h.processor), c.section) << c.ppq;
        EXPECT_NEAR (ProcessorTestAccess::sectionStart (*h.processor), c.sectionStart, 1e-9) << c.ppq;
        EXPECT_TRUE (ProcessorTestAccess::autoAdvance (*h.processor));
    }
}

TEST (ProcessorSections, HostLoopBackEndsNotesAndRestartsTheSection)
{
    ProcessorHarness h;
    setSong (*h.processor, { makeSection ("A", { patternOf ({ { Instrument::BD, "x..............." } }, 4) }) });

    h.run (375, 512); // to beat 16
    // The kick's single hit is still ringing, so jumping back must end it.
    ASSERT_EQ (ProcessorTestAccess::heldNoteCount (*h.processor), 1u);

    h.locate (0);
    const auto start = h.clock;
    const auto out = h.run (1, 512);
    ASSERT_GE (out.size(), 2u);
    // The note-off comes before the restarted note-on, both on the block's first sample, and the
    // section start resets to 0.
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_EQ (out[0].sample, start);
    EXPECT_TRUE (out[1].isNoteOn()); // the loop's first step plays again
    EXPECT_EQ (out[1].sample, start);
    EXPECT_DOUBLE_EQ (ProcessorTestAccess::sectionStart (*h.processor), 0.0);
}

TEST (ProcessorSections, ASmallJumpEndsNotesButKeepsTheTimeline)
{
    ProcessorHarness h;
    setSong (*h.processor, { makeSection ("A", { patternOf ({ { Instrument::BD, "x..............." } }, 4) }) });
    h.run (10, 512);
    const auto startBefore = ProcessorTestAccess::sectionStart (*h.processor);

    h.locate (h.transportFrame + 2400); // 0.1 beat forward
    const auto out = h.run (1, 512);
    ASSERT_FALSE (out.empty());
    EXPECT_TRUE (out[0].isNoteOff());
    // Unlike the loop-back above, a jump this small leaves sectionStart where it was while still
    // ending the ringing note.
    EXPECT_DOUBLE_EQ (ProcessorTestAccess::sectionStart (*h.processor), startBefore);
}

TEST (ProcessorSections, AQueuedSectionStartsExactlyAtTheEndOfTheCurrentOne)
{
    ProcessorHarness h;
    setSong (*h.processor, { makeSection ("A", { patternOf ({ { Instrument::BD, "x..............." } }, 4) }),
                             makeSection ("B", { patternOf ({ { Instrument::SN, "x..............." } }, 4) }) });
    h.run (10, 1000);
    // Section B is requested while A is still in its first beat (10,000 samples in).
    h.processor->queuedSectionRequest.store (1);

    // 16 beats = 384 000 samples; 1000-sample blocks straddle that point.
    while (h.transportFrame < 384000)
    {
        h.run (1, 1000);
        // Each block ending at or before frame 384,000 must still report section 0; the switch
        // happens only in the block that begins there.
        if (h.transportFrame <= 384000)
            EXPECT_EQ (ProcessorTestAccess::currentSection (*h.processor), 0) << h.transportFrame;
    }
    h.run (1, 1000);
    // The block starting at frame 384,000 plays B, whose start is beat 16, the end of A's 16
    // beats.
    EXPECT_EQ (ProcessorTestAccess::currentSection (*h.processor), 1);
    EXPECT_DOUBLE_EQ (ProcessorTestAccess::sectionStart (*h.processor), 16.0);
}

TEST (ProcessorSections, AtEighthSpeedTheNextSlotContinuesAtStepEight)
{
    ProcessorHarness h;
    h.processor->parameterState.getParameter ("speed")->setValueNotifyingHost (0.0f); // "1/8"
    setSong (*h.processor, { makeSection ("A", { patternOf ({ { Instrument::BD, "x..............." } }),
                                                 patternOf ({ { Instrument::SN, "........x......." } }) }) });
    // The note the SN row sends, used to pick its hits out of the output.
    const auto snare = routingOf (h.processor->liveEngine, Instrument::SN).first.at (0);

    const auto ons = noteOns (h.run (200, 960)); // 8 host beats
    std::vector<int64_t> snareHits;
    for (const auto& e : ons)
        if (e.data1 == snare)
            snareHits.push_back (e.sample);

    // Slot 1 plays host beats 4-8, which at half speed are steps 8-15 of the
    // absolute grid: its step 8 sounds right at host beat 4.
    ASSERT_EQ (snareHits.size(), 1u);
    // 96,000 samples is host beat 4: step 8 at half speed is 8 / 4 / 0.5 = 4 beats.
    EXPECT_EQ (snareHits[0], 96000);
}

// A factory pattern plays on its grid at every speed.
TEST (ProcessorPlayback, AFactoryPatternLandsOnItsStepsAtEverySpeed)
{
    // Speed steps 0 to 4 map to parameter values 0, 0.25, 0.5, 0.75 and 1.
    for (int speed = 0; speed <= 4; ++speed)
    {
        ProcessorHarness h;
        Kadro::PatternData pattern;
        ASSERT_TRUE (h.processor->liveEngine.getLibraryPatternCopy (0, pattern));
        setSong (*h.processor, { makeSection ("A", { pattern }) });
        h.processor->parameterState.getParameter ("speed")->setValueNotifyingHost (speed / 4.0f);

        const auto kick = Kadro::decodeStepString (pattern.instruments.at (Instrument::BD));
        const auto kickNote = routingOf (h.processor->liveEngine, Instrument::BD).first.at (0);
        // Hits predicted from the documented multiplier over the first 8 beats, the span of the
        // 375 blocks of 512 samples run below (192,000 samples).
        const auto expected = expectedHitSamples (kick, speed, 8);

        std::vector<int64_t> kicks;
        for (const auto& e : noteOns (h.run (375, 512)))
            if (e.data1 == kickNote)
                kicks.push_back (e.sample);
        EXPECT_EQ (kicks, expected) << "speed " << speed;
    }
}

TEST (ProcessorPlayback, StoppingEndsHeldNotesAtTheStartOfTheBlock)
{
    ProcessorHarness h;
    setSong (*h.processor, { makeSection ("A", { patternOf ({ { Instrument::BD, "x..............." },
                                                              { Instrument::OH, "x..............." } }) }) });
    h.run (4, 512);
    // 4 blocks are 2,048 samples, inside the first 6,000-sample step, so the BD and OH hits are
    // both still held.
    ASSERT_EQ (ProcessorTestAccess::heldNoteCount (*h.processor), 2u);

    h.playing = false;
    const auto start = h.clock;
    const auto out = h.run (2, 512);
    // Exactly the two held notes end, both on the first sample of the first stopped block, and the
    // second block adds nothing.
    ASSERT_EQ (out.size(), 2u);
    for (const auto& e : out)
    {
        EXPECT_TRUE (e.isNoteOff());
        EXPECT_EQ (e.sample, start);
    }
    // A stopped host also clears the playing slot to -1.
    EXPECT_FALSE (h.processor->hostIsPlaying.load());
    EXPECT_EQ (h.processor->playingSlotIndex.load(), -1);
}

TEST (ProcessorPlayback, RepreparingEndsHeldNotesInTheNextBlock)
{
    ProcessorHarness h;
    setSong (*h.processor, { makeSection ("A", { patternOf ({ { Instrument::BD, "x..............." } }) }) });
    h.run (2, 512);
    ASSERT_EQ (ProcessorTestAccess::heldNoteCount (*h.processor), 1u);

    // The note-off does not go out during prepareToPlay; the next processed block emits it, even
    // with the transport stopped.
    h.processor->prepareToPlay (48000.0, 4096);
    h.playing = false;
    const auto out = h.run (1, 512);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOff());
}

//==============================================================================
// Small one-row fixtures with their exact output.
struct GoldenCase
{
    const char* name;
    KadroTest::Rows rows;
    // Optional; runs after the song is installed, so it can override the kit, a parameter or the
    // song itself.
    std::function<void (KadroAudioProcessor&)> setUp;
    // Built after setUp because the expected notes and channels are read from the kit as it then
    // stands.
    std::function<std::vector<OutputEvent> (KadroAudioProcessor&)> expected;
};

TEST (ProcessorPlayback, GoldenEventsOfSmallFixtures)
{
    const auto routing = [] (KadroAudioProcessor& p, Instrument row) { return routingOf (p.liveEngine, row); };
    const auto on = [] (int64_t sample, int channel, int note, int velocity)
    { return OutputEvent { sample, 0x90 | (channel - 1), note, velocity }; };
    const auto off = [] (int64_t sample, int channel, int note) { return OutputEvent { sample, 0x80 | (channel - 1), note, 0 }; };

    const std::vector<GoldenCase> cases {
        { "closed hi-hat scaled to 85 %",
          { { Instrument::CH, "xag............." } },
          nullptr,
          [&] (KadroAudioProcessor& p)
          {
              auto [notes, ch] = routing (p, Instrument::CH);
              const int n = notes.at (0);
              // A plain x sounds at 110 in the other cases, and 110 × 0.85 = 93.5 rounds to 94.
              // Each hit ends at the next step, 6,000 samples on, just before the same note sounds
              // again.
              return std::vector<OutputEvent> { on (0, ch, n, 94), off (6000, ch, n), on (6000, ch, n, 108),
                                                off (12000, ch, n), on (12000, ch, n, 60) };
          } },
        { "three sub-hits 2000 samples apart",
          { { Instrument::BD, "3..............." } },
          nullptr,
          [&] (KadroAudioProcessor& p)
          {
              auto [notes, ch] = routing (p, Instrument::BD);
              const int n = notes.at (0);
              // A 3 splits the 6,000-sample step into three hits 2,000 samples apart, each ending
              // where the next begins.
              return std::vector<OutputEvent> { on (0, ch, n, 110), off (2000, ch, n), on (2000, ch, n, 110),
                                                off (4000, ch, n), on (4000, ch, n, 110) };
          } },
        { "two rows on one note merge to the louder hit",
          { { Instrument::BD, "g..............." }, { Instrument::SN, "a..............." } },
          [] (KadroAudioProcessor& p)
          {
              // Both engines get the preview note, so BD and SN share note 50 on channel 3
              // whichever engine plays; a single note-on at 127 is expected.
              for (auto* e : { &p.liveEngine, &p.playbackEngine })
              {
                  e->setRowPreviewNote (Instrument::BD, 50, 3);
                  e->setRowPreviewNote (Instrument::SN, 50, 3);
              }
          },
          [&] (KadroAudioProcessor&) { return std::vector<OutputEvent> { on (0, 3, 50, 127) }; } },
        { "a muted row plays nothing",
          { { Instrument::BD, "xxxx............" }, { Instrument::SN, "x..............." } },
          [] (KadroAudioProcessor& p) { p.parameterState.getParameter ("muteBD")->setValueNotifyingHost (1.0f); },
          [&] (KadroAudioProcessor& p)
          {
              auto [notes, ch] = routing (p, Instrument::SN);
              return std::vector<OutputEvent> { on (0, ch, notes.at (0), 110) };
          } },
        { "a failed chance ends the ringing note at its step",
          { { Instrument::BD, "x.x............." } },
          [] (KadroAudioProcessor& p)
          {
              // Replaces the song from the loop below with one whose step 2 has a 0 % chance and
              // every other step 100 %.
              auto pattern = patternOf ({ { Instrument::BD, "x.x............." } }).build();
              pattern.probabilities[Instrument::BD] = std::vector<int> (16, 100);
              pattern.probabilities[Instrument::BD][2] = 0;
              setSong (p, { makeSection ("A", { pattern }) });
          },
          [&] (KadroAudioProcessor& p)
          {
              auto [notes, ch] = routing (p, Instrument::BD);
              // The kick rings from step 0 until step 2 at 12,000 samples, where the failed chance
              // ends it without a new note-on.
              return std::vector<OutputEvent> { on (0, ch, notes.at (0), 110), off (12000, ch, notes.at (0)) };
          } },
        { "octave +4 clamps at 127",
          { { Instrument::BD, "x..............." } },
          [] (KadroAudioProcessor& p)
          {
              p.liveEngine.octaveOffset.store (4);
              // Note 120 raised four octaves would be 168; the output clamps to 127, on channel
              // 10.
              p.liveEngine.setRowPreviewNote (Instrument::BD, 120, 10);
              p.playbackEngine.setRowPreviewNote (Instrument::BD, 120, 10);
          },
          [&] (KadroAudioProcessor&) { return std::vector<OutputEvent> { on (0, 10, 127, 110) }; } },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh processor so parameter and kit changes do not carry into the next
        // case.
        ProcessorHarness h;
        setSong (*h.processor, { makeSection ("A", { patternOf (c.rows) }) });
        if (c.setUp)
            c.setUp (*h.processor);

        const auto out = h.run (47, 512); // just under one beat (24 000 samples)
        EXPECT_EQ (out, c.expected (*h.processor)) << c.name;
    }
}

// Humanize and drift move hits across block edges; the same song must play
// the same notes whatever the host's block size.
TEST (ProcessorPlayback, EveryBlockSizePlaysTheSameNotes)
{
    const auto render = [] (int blockSize)
    {
        ProcessorHarness h;
        // The rows mix sub-hits, a 70 % chance on CH and the humanize, drift and chaos values set
        // below, so hits fall off the step grid and across block edges.
        auto pattern = patternOf ({ { Instrument::BD, "a.x.[axg].3.x..x" },
                                    { Instrument::SN, "....x..g....x.[xx.]" },
                                    { Instrument::CH, "xxxxxxxxxxxxxxxx" },
                                    { Instrument::OH, "..x...x...x...4." } }).build();
        pattern.probabilities[Instrument::CH] = std::vector<int> (16, 70);
        setSong (*h.processor, { makeSection ("A", { pattern }) });
        for (auto [id, value] : { std::pair { "humanize", 0.7f }, { "drift", 0.8f }, { "chaos", 0.6f } })
            h.processor->parameterState.getParameter (id)->setValueNotifyingHost (value);

        const int64_t total = 24000 * 12;
        std::vector<OutputEvent> out;
        // Blocks run until the clock reaches 12 beats; with 1,024-sample blocks the last one
        // overshoots 288,000 to 288,768, so the final beat's output is dropped before comparing.
        while (h.clock < total)
            h.runOne (blockSize, out);
        out.erase (std::remove_if (out.begin(), out.end(), [&] (const auto& e) { return e.sample >= total - 24000; }), out.end());
        // A stable sort by sample keeps the emitted order of events on the same sample, such as a
        // note-off before its retrigger.
        std::stable_sort (out.begin(), out.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
        return out;
    };

    const auto reference = render (32);
    // Over 100 note-ons in the reference make matching renders a real check rather than agreement
    // on near-silence.
    ASSERT_GT (noteOns (reference).size(), 100u);
    for (int blockSize : { 64, 256, 1024 })
        EXPECT_EQ (render (blockSize), reference) << "block size " << blockSize;
}

TEST (ProcessorPlayback, SteadyPlaybackDoesNotAllocate)
{
    if (! KadroTest::ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    ProcessorHarness h (48000.0, 128);
    auto pattern = patternOf ({ { Instrument::BD, "a.x.[axg].3.x..x" },
                                { Instrument::SN, "....x..g....x.9." },
                                { Instrument::D1, "..x...x...x...x." },
                                { Instrument::D2, "x...x...x...x..." },
                                { Instrument::CH, "xxxxxxxxxxxxxxxx" },
                                { Instrument::OH, "..x...x...x...4." } }).build();
    pattern.probabilities[Instrument::CH] = std::vector<int> (16, 70);
    setSong (*h.processor, { makeSection ("A", { pattern }, 8) });
    for (auto [id, value] : { std::pair { "humanize", 0.7f }, { "drift", 0.8f }, { "chaos", 0.6f } })
        h.processor->parameterState.getParameter (id)->setValueNotifyingHost (value);

    std::vector<OutputEvent> sink;
    sink.reserve (1 << 20);
    for (int i = 0; i < 200; ++i) // load the chain slot and warm up
        h.runOne (128, sink);

    // Buffers for the counted loop are made here, outside the count, with MIDI space reserved so
    // clearing and refilling it does not allocate.
    juce::AudioBuffer<float> audio (h.audio.getNumChannels(), 128);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);
    KadroTest::FakePlayHead& head = h.head;
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setBpm (120.0);

    size_t allocations = 0, notes = 0;
    {
        const KadroTest::ScopedAllocationCount count;
        for (int i = 0; i < 10000; ++i)
        {
            // The loop bypasses the harness, so it sets the play head position from the transport
            // frame itself and advances that frame by each block's 128 samples.
            info.setPpqPosition (h.beatAt (h.transportFrame));
            head.info = info;
            midi.clear();
            h.processor->processBlock (audio, midi);
            notes += (size_t) midi.getNumEvents();
            h.transportFrame += 128;
        }
        allocations = count.count();
    }

    // 10,000 blocks of 128 samples are 1,280,000 samples, about 53 beats; over 1,000 MIDI events
    // shows the engine was busy while nothing was allocated.
    EXPECT_GT (notes, 1000u);
    EXPECT_EQ (allocations, 0u);
}

//==============================================================================
TEST (SectionParameterTest, StepsTextsAndValuesFollowTheSections)
{
    ProcessorHarness h;
    setSong (*h.processor, { makeSection ("Intro", { patternOf ({ { Instrument::BD, "x" } }) }),
                             makeSection ("", { patternOf ({ { Instrument::BD, "x" } }) }),
                             makeSection ("Drop", { patternOf ({ { Instrument::BD, "x" } }) }) });
    auto& p = *h.processor->sectionParameter;

    // Three sections plus the Auto-Advance step make 4 steps.
    EXPECT_EQ (p.getNumSteps(), 4);
    EXPECT_EQ (p.getText (1.0f, 100), "Auto-Advance");
    EXPECT_EQ (p.getText (0.5f, 100), "Drop"); // 1.5 rounds to the even index 2
    // 1/3 picks index 1, the unnamed section, whose text is its 1-based number.
    EXPECT_EQ (p.getText (1.0f / 3.0f, 100), "Section 2");
    EXPECT_EQ (p.getAllValueStrings(), juce::StringArray ({ "Intro", "Section 2", "Drop", "Auto-Advance" }));

    // Names match after trimming and ignoring case; numbers are 1-based step numbers clamped into
    // range, so 9 gives Auto-Advance and 0 or -2 the first step; text that matches nothing gives
    // 0.
    const std::pair<const char*, float> texts[] {
        { "Section 2", 0.0f }, { "2", 1.0f / 3.0f }, { "  auto-advance ", 1.0f }, { "drop", 2.0f / 3.0f },
        { "4", 1.0f },         { "9", 1.0f },        { "0", 0.0f },               { "-2", 0.0f },
        { "nonsense", 0.0f },
    };
    for (const auto& [text, value] : texts)
        EXPECT_FLOAT_EQ (p.getValueForText (text), value) << text;

    setSong (*h.processor, { makeSection ("Only", { patternOf ({ { Instrument::BD, "x" } }) }) });
    // The step count follows the song: one section plus Auto-Advance.
    EXPECT_EQ (p.getNumSteps(), 2);
    EXPECT_EQ (p.getText (0.0f, 100), "Only");
    EXPECT_EQ (p.getText (1.0f, 100), "Auto-Advance");
}

TEST (ProcessorParameters, LayoutAndSpeedTable)
{
    ProcessorHarness h;
    const auto& params = h.processor->getParameters();
    ASSERT_EQ (params.size(), 12);

    const char* ids[] { "humanize", "drift", "chaos", "speed", "fillMode", "muteBD", "muteSN",
                        "muteD1",   "muteD2", "muteCH", "muteOH", "activeChainSlot" };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID, ids[i]);

    // The order is fixed; index 11, activeChainSlot, is the parameter shown as Section.
    EXPECT_EQ (params[11]->getName (100), "Section");
    // The Speed default converts to step 2, 1/16, which runs one step per sixteenth.
    EXPECT_FLOAT_EQ (h.processor->parameterState.getParameter ("speed")->convertFrom0to1 (
                         h.processor->parameterState.getParameter ("speed")->getDefaultValue()),
                     2.0f);
    // The processor's table must match the documented one entry for entry, label and multiplier,
    // since expectedHitSamples predicts timing from the documented copy.
    ASSERT_EQ (KadroAudioProcessor::SpeedSettings.size(), std::size (documentedSpeeds));
    for (size_t i = 0; i < std::size (documentedSpeeds); ++i)
    {
        EXPECT_STREQ (KadroAudioProcessor::SpeedSettings[i].label, documentedSpeeds[i].label) << i;
        EXPECT_DOUBLE_EQ (KadroAudioProcessor::SpeedSettings[i].multiplier, documentedSpeeds[i].multiplier) << i;
    }
}
} // namespace

//==============================================================================
// A host that reports a tempo of millions or billions of BPM (its positions
// racing ahead to match): every block plays exactly what it plays at the
// tempo limit, emits no more events than the storage reserved for a block's
// triggers and held notes allows, and allocates nothing. A position beyond
// any song (1e30 beats either way, infinite, not a number) plays nothing and
// ends the notes that were held. Each run has a hang guard: before the limit,
// one block at 1e10 BPM took seconds.
namespace
{
struct AbsurdRun
{
    // Every event of the measured blocks, with samples counted from the first measured block.
    std::vector<OutputEvent> events;
    // Allocations plus frees inside the measured blocks.
    size_t allocations = 0;
    // Largest event count of any single block, checked against the per-block cap.
    size_t mostEventsInABlock = 0;
    // Notes still held after the last block.
    size_t heldAtEnd = 0;
};

// Blocks of 4,096 frames with the tempo `bpm` and positions from `positionAt`
// (block number to host beat), after `warmUp` blocks at 120 BPM from beat 0.
template <typename PositionAt>
AbsurdRun runBlocks (double bpm, int blocks, int warmUp, PositionAt positionAt)
{
    constexpr int blockSize = 4096;
    ProcessorHarness h (48000.0, blockSize);
    auto pattern = patternOf ({ { Instrument::BD, "a.x.[axg].3.x..x" },
                                { Instrument::SN, "....x..g....x.9." },
                                { Instrument::CH, "[xxxxxxxxx]x[xgxgxgxgx]xxxxxxxxxxxxx" },
                                { Instrument::OH, "..x...x...x...4." } }).build();
    setSong (*h.processor, { makeSection ("A", { pattern }), makeSection ("B", { patternOf ({ { Instrument::SN, "xxxxxxxxxxxxxxxx" } }) }) });
    for (auto [id, value] : { std::pair { "humanize", 0.7f }, { "drift", 0.8f }, { "chaos", 0.6f } })
        h.processor->parameterState.getParameter (id)->setValueNotifyingHost (value);

    std::vector<OutputEvent> sink;
    // Warm-up blocks at 120 BPM through the harness let notes be held before the measured blocks
    // start.
    for (int i = 0; i < warmUp; ++i)
        h.runOne (blockSize, sink);

    juce::AudioBuffer<float> audio (h.audio.getNumChannels(), blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 20);
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setBpm (bpm);

    AbsurdRun run;
    std::vector<std::vector<OutputEvent>> blockEvents ((size_t) blocks);
    for (auto& list : blockEvents)
        list.reserve (2 * KadroAudioProcessor::maxTriggersPerBlock + KadroAudioProcessor::maxHeldNotes + 1);
    {
        const KadroTest::ScopedAllocationCount count;
        for (int i = 0; i < blocks; ++i)
        {
            info.setPpqPosition (positionAt (i));
            h.head.info = info;
            midi.clear();
            h.processor->processBlock (audio, midi);
            for (const auto metadata : midi)
                blockEvents[(size_t) i].push_back ({ (int64_t) i * blockSize + metadata.samplePosition, metadata.data[0],
                                                     metadata.numBytes > 1 ? metadata.data[1] : 0,
                                                     metadata.numBytes > 2 ? metadata.data[2] : 0 });
        }
        // Frees are added to allocations so either kind of heap call fails the check.
        run.allocations = count.count() + count.frees();
    }

    for (const auto& list : blockEvents)
    {
        run.mostEventsInABlock = std::max (run.mostEventsInABlock, list.size());
        run.events.insert (run.events.end(), list.begin(), list.end());
    }
    run.heldAtEnd = ProcessorTestAccess::heldNoteCount (*h.processor);
    return run;
}
} // namespace

TEST (ProcessorPlayback, AbsurdTemposPlayAtTheTempoLimitWithoutAllocating)
{
    const bool counting = KadroTest::ScopedAllocationCount::isAvailable();
    // The same ceiling runBlocks reserves room for, without its extra slot.
    const size_t eventCap = 2 * KadroAudioProcessor::maxTriggersPerBlock + KadroAudioProcessor::maxHeldNotes;

    for (const double bpm : { 1.0e6, 1.0e9, 1.0e10 })
    {
        KadroTest::runWithHangGuard ("blocks at an absurd tempo", [&]
        {
            // The host's own positions, racing ahead at its tempo.
            const auto positionAt = [bpm] (int block) { return block * 4096.0 / 48000.0 * bpm / 60.0; };
            // At 1e6 BPM each 4,096-frame block moves the host about 1,422 beats ahead.
            const auto absurd = runBlocks (bpm, 200, 0, positionAt);
            // The same positions with the tempo at Kadro::Limits::maxTempo; the absurd run must
            // produce identical events.
            const auto atLimit = runBlocks (Kadro::Limits::maxTempo, 200, 0, positionAt);

            // Over 100 note-ons shows the absurd run still plays rather than falling silent.
            EXPECT_GT (noteOns (absurd.events).size(), 100u) << bpm << " BPM";
            EXPECT_EQ (absurd.events, atLimit.events) << bpm << " BPM";
            EXPECT_LE (absurd.mostEventsInABlock, eventCap) << bpm << " BPM";
            if (counting)
                EXPECT_EQ (absurd.allocations, 0u) << bpm << " BPM";
        }, std::chrono::seconds (60));
    }
}

TEST (ProcessorPlayback, PositionsBeyondAnySongPlayNothingAndEndHeldNotes)
{
    const double beyond[] = { 1.0e30, -1.0e30, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    for (const double position : beyond)
    {
        KadroTest::runWithHangGuard ("blocks at a position beyond any song", [&]
        {
            // 30 warm-up blocks at 120 BPM, about 5 beats, leave notes held before every measured
            // block reports the same out-of-range position.
            const auto run = runBlocks (1.0e10, 20, 30, [position] (int) { return position; });
            EXPECT_TRUE (noteOns (run.events).empty()) << position;
            EXPECT_FALSE (run.events.empty()) << position << ": the held notes end";
            EXPECT_EQ (run.heldAtEnd, 0u) << position;
            if (KadroTest::ScopedAllocationCount::isAvailable())
                EXPECT_EQ (run.allocations, 0u) << position;
        }, std::chrono::seconds (60));
    }
}

// One processor while the Speed parameter moves (and comes back to a value it
// had) and while the song's section count changes under a Section parameter
// that stays where it is: each block plays what its own values say.
TEST (ProcessorParameters, SpeedAndSectionFollowTheirValuesAndTheSectionCount)
{
    ProcessorHarness h;
    Kadro::PatternData pattern;
    ASSERT_TRUE (h.processor->liveEngine.getLibraryPatternCopy (0, pattern));
    setSong (*h.processor, { makeSection ("A", { pattern }) });
    const auto kick = Kadro::decodeStepString (pattern.instruments.at (Instrument::BD));
    const auto kickNote = routingOf (h.processor->liveEngine, Instrument::BD).first.at (0);

    // Speed repeats a value (4, 4) and returns to earlier ones (0, then 2), each checked from beat
    // 0.
    for (const int speed : { 2, 4, 4, 0, 2, 3 })
    {
        h.processor->parameterState.getParameter ("speed")->setValueNotifyingHost (speed / 4.0f);
        h.locateToBeat (0.0);
        const auto start = h.clock;

        const auto expected = expectedHitSamples (kick, speed, 4);

        std::vector<int64_t> kicks;
        // 188 blocks of 512 samples are 96,256, just past 4 beats; hits are taken relative to the
        // relocated start and cut at 4 beats (96,000 samples).
        for (const auto& e : noteOns (h.run (188, 512)))
            if (e.data1 == kickNote && e.sample - start < 4 * 24000)
                kicks.push_back (e.sample - start);
        EXPECT_EQ (kicks, expected) << "speed " << speed;
    }

    // Section parameter at 0.5: of three sections and Auto-Advance the third
    // section; of two and Auto-Advance the second.
    const auto section = [] (const char* name, Instrument row)
    { return makeSection (name, { patternOf ({ { row, "x..." } }) }); };
    setSong (*h.processor, { section ("A", Instrument::BD), section ("B", Instrument::SN), section ("C", Instrument::CH) });
    // 0.5 over 4 steps is 1.5, which rounds to index 2, section C.
    h.processor->sectionParameter->setValue (0.5f);
    h.run (2, 256);
    EXPECT_EQ (ProcessorTestAccess::currentSection (*h.processor), 2);

    setSong (*h.processor, { section ("A", Instrument::BD), section ("B", Instrument::SN) });
    h.run (2, 256);
    // With two sections the same 0.5 over 3 steps is index 1, section B, not Auto-Advance.
    EXPECT_EQ (ProcessorTestAccess::currentSection (*h.processor), 1);
    EXPECT_FALSE (ProcessorTestAccess::autoAdvance (*h.processor));
}
