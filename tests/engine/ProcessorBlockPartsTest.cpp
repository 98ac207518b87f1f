// Section changes inside a block, through the processor: a queued switch
// happens exactly at the section's end however the editor's request and its
// Section parameter change fall between blocks, and humanize and drift move
// hits across a section change the same way at every block size.

#include "engine/ProcessorHarness.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using Kadro::Instrument;
using KadroTest::OutputEvent;
using KadroTest::ProcessorHarness;
using KadroTest::makeProject;
using KadroTest::makeSection;
using KadroTest::patternOf;

int noteOf (KadroAudioProcessor& p, Instrument row) { return p.liveEngine.getMidiMapping (row); }

// Section 0 plays a kick on every beat for 8 beats (two passes of one
// pattern); section 1 a snare on every beat.
void setTwoSections (KadroAudioProcessor& p)
{
    p.liveEngine.setSectionedProject (
        makeProject ({ makeSection ("A", { patternOf ({ { Instrument::BD, "x...x...x...x..." } }, 2) }),
                       makeSection ("B", { patternOf ({ { Instrument::SN, "x...x...x...x..." } }) }) }));
}

// The editor queues section 1 and then moves the Section parameter to it.
// Whether the parameter follows in the same block as the request or in any
// block after it up to the section's end, the switch happens exactly at the
// end of section 0 (beat 8, sample 192,000 at 120 BPM).
TEST (ProcessorBlockParts, AQueuedSwitchStaysQueuedWhenTheSectionParameterFollows)
{
    for (const int blockSize : { 1000, 960, 777 })
    {
        for (const int delay : { 0, 1, 2, 5, 20, 40 })
        {
            ProcessorHarness h;
            auto& p = *h.processor;
            setTwoSections (p);
            const int kick = noteOf (p, Instrument::BD), snare = noteOf (p, Instrument::SN);

            std::vector<OutputEvent> out;
            const int requestBlock = 150000 / blockSize; // at about beat 6.25
            for (int block = 0; h.transportFrame < 12 * 24000; ++block)
            {
                if (block == requestBlock)
                    p.queuedSectionRequest.store (1);
                if (block == requestBlock + delay)
                    p.sectionParameter->setValueNotifyingHost (p.sectionParameter->getValueForIndex (1));
                h.runOne (blockSize, out);
            }

            int64_t lastKick = -1, firstSnare = -1;
            for (const auto& e : out)
            {
                if (! e.isNoteOn())
                    continue;
                if (e.data1 == kick)
                    lastKick = e.sample;
                if (e.data1 == snare && firstSnare < 0)
                    firstSnare = e.sample;
            }

            EXPECT_EQ (lastKick, 7 * 24000) << blockSize << " frames, parameter " << delay << " blocks after the request";
            EXPECT_EQ (firstSnare, 8 * 24000) << blockSize << " frames, parameter " << delay << " blocks after the request";
            EXPECT_EQ (ProcessorTestAccess::currentSection (p), 1);
        }
    }
}

// Humanize delays the odd steps and drift moves every hit: hits of the last
// steps before a section change land after it, and the first steps of the
// new section may land before it. Every block size plays the same.
TEST (ProcessorBlockParts, HitsMovedAcrossASectionChangePlayTheSameAtEveryBlockSize)
{
    const auto render = [] (int blockSize)
    {
        ProcessorHarness h;
        auto& p = *h.processor;
        p.liveEngine.setSectionedProject (makeProject (
            { makeSection ("A", { patternOf ({ { Instrument::BD, "x.xxx.x.a.x[xa]xxg" }, { Instrument::CH, "xxxxxxxxxxxxxxxx" } }) }),
              makeSection ("B", { patternOf ({ { Instrument::SN, "axxx.x.x3.x.x.xx" }, { Instrument::OH, "x.x.x.x.x.x.x.xx" } }) }) }));
        for (auto [id, value] : { std::pair { "humanize", 0.9f }, { "drift", 1.0f }, { "chaos", 0.5f } })
            p.parameterState.getParameter (id)->setValueNotifyingHost (value);

        std::vector<OutputEvent> out;
        while (h.transportFrame < 16 * 24000)
        {
            // Auto-Advance on while section 0 plays: the sections take turns.
            if (h.transportFrame >= 24000 && h.transportFrame < 24000 + blockSize)
                p.autoAdvanceRequest.store (1);
            h.runOne (blockSize, out);
        }
        return out;
    };

    const auto reference = render (1024);
    ASSERT_GT (std::count_if (reference.begin(), reference.end(), [] (const OutputEvent& e) { return e.isNoteOn(); }), 40);
    for (const int blockSize : { 32, 64, 100, 256, 1000 })
        EXPECT_EQ (render (blockSize), reference) << blockSize << " frames";
}
// Blocks inside one chain slot take the last block's plan over: an edit (the
// same layout, other notes) and a Section parameter moved to another section
// while a slot plays are still heard from the next block on.
TEST (ProcessorBlockParts, AnEditOrAMovedSectionInsideAPlayingSlotIsHeardFromTheNextBlock)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    const auto every = "x...x...x...x...";
    const auto kicks = makeSection ("K", { patternOf ({ { Instrument::BD, every } }) });
    const auto snares = makeSection ("S", { patternOf ({ { Instrument::SN, every } }) });
    const auto hats = makeSection ("H", { patternOf ({ { Instrument::CH, every } }) });

    using Hit = std::pair<int64_t, int>; // sample, note
    const auto hitsFrom = [&] (int blocks)
    {
        std::vector<Hit> hits;
        for (const auto& e : h.run (blocks, 256))
            if (e.isNoteOn())
                hits.push_back ({ e.sample, e.data1 });
        return hits;
    };

    p.liveEngine.setSectionedProject (makeProject ({ kicks }));
    const auto first = hitsFrom (100); // beats 0 to 1.07: the kick on beat 0 and 1
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (first[1], Hit (24000, noteOf (p, Instrument::BD)));

    p.liveEngine.setSectionedProject (makeProject ({ snares, hats })); // inside the slot: the next beat is the edit's
    const auto edited = hitsFrom (100);                               // to beat 2.13
    ASSERT_EQ (edited.size(), 1u);
    EXPECT_EQ (edited[0], Hit (48000, noteOf (p, Instrument::SN)));

    p.sectionParameter->setValue (p.sectionParameter->getValueForIndex (1)); // section H at once
    const auto moved = hitsFrom (100);                                        // to beat 3.2
    ASSERT_EQ (moved.size(), 1u);
    EXPECT_EQ (moved[0], Hit (72000, noteOf (p, Instrument::CH)));
}

// A mute or a kit editor preview note changed while a slot plays is heard
// from the next beat on, and undone the same way: the rows a block plays
// are never taken over from the block before when either changed, also
// inside one pass of the pattern.
TEST (ProcessorBlockParts, AMuteOrAPreviewNoteChangedWhileASlotPlaysIsHeardFromTheNextBeat)
{
    ProcessorHarness h;
    auto& p = *h.processor;
    const auto every = "x...x...x...x...";
    p.liveEngine.setSectionedProject (makeProject ({ makeSection (
        "K", { patternOf ({ { Instrument::BD, every }, { Instrument::SN, every } }) }) }));
    const int kick = noteOf (p, Instrument::BD), snare = noteOf (p, Instrument::SN);
    auto* muteKick = p.parameterState.getParameter ("muteBD");

    struct Hit
    {
        int64_t sample;
        int note, channel;
        bool operator== (const Hit& o) const { return sample == o.sample && note == o.note && channel == o.channel; }
    };
    const auto hitsOfBeat = [&] // 94 blocks of 256: one beat (24,000 samples) and a little
    {
        // (At transport frames: the harness's clock runs on from where it was.)
        const int64_t clock = h.clock, frame = h.transportFrame;
        std::vector<Hit> hits;
        for (const auto& e : h.run (94, 256))
            if (e.isNoteOn())
                hits.push_back ({ e.sample - clock + frame, e.data1, e.channel() });
        std::sort (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.note < b.note; });
        return hits;
    };
    const auto locateToBeat = [&] (int beat)
    {
        h.locate ((int64_t) beat * 24000 - 1000);
        h.run (1, 256); // a jump ends held notes; the beat's hit follows in the blocks after
    };

    struct Change
    {
        const char* what;
        std::function<void()> apply;
        std::vector<std::pair<int, int>> expected; // note, channel at the beat
    };
    const Change changes[] {
        { "both rows play", [] {}, { { kick, 10 }, { snare, 10 } } },
        { "the kick row muted", [&] { muteKick->setValueNotifyingHost (1.0f); }, { { snare, 10 } } },
        { "the kick row back", [&] { muteKick->setValueNotifyingHost (0.0f); }, { { kick, 10 }, { snare, 10 } } },
        { "a preview note on the snare row", [&] { p.setRowPreviewNote (1, 50, 3); }, { { kick, 10 }, { 50, 3 } } },
        { "the preview note gone", [&] { p.clearRowPreviewNotes(); }, { { kick, 10 }, { snare, 10 } } },
    };

    // (Beats inside the pattern's pass: beat 4 would begin the next one.)
    const int beats[] { 1, 2, 3, 5, 6 };
    for (size_t i = 0; i < std::size (changes); ++i)
    {
        const auto& change = changes[i];
        const int beat = beats[i];
        SCOPED_TRACE (change.what);
        locateToBeat (beat);
        change.apply();
        std::vector<Hit> expected;
        for (const auto& [note, channel] : change.expected)
            expected.push_back ({ (int64_t) beat * 24000, note, channel });
        std::sort (expected.begin(), expected.end(), [] (const Hit& a, const Hit& b) { return a.note < b.note; });
        const auto hits = hitsOfBeat();
        EXPECT_EQ (hits, expected);
    }
}
} // namespace
