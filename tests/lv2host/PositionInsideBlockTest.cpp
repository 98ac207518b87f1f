// A host may place a time:Position at any frame of a block: a loop's wrap or
// a locate in the middle of its cycle. Through the LV2 test host, such a
// position takes effect at its frame: the block plays exactly what it plays
// when the host cuts its block there (note-offs of the held notes at the cut,
// the new position's steps from the cut on, incoming MIDI passed through at
// its own frames), and a loop wrapping inside blocks plays the loop-start
// step at the wrap's frame on every pass and nothing of what lay past the
// loop's end.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "lv2host/SongReference.h"
#include "lv2host/SongStateText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr const char* kadroUri = "urn:mirale:kadro";
constexpr double sampleRate = 48000.0;
constexpr double bpm = 120.0;
constexpr double framesPerBeat = sampleRate * 60.0 / bpm;

using KadroTest::Lv2TestHost;
using KadroTest::MidiEvent;
using KadroTest::Transport;
namespace Songs = KadroTest::Songs;
namespace Reference = KadroTest::Reference;

int64_t frameOf (double beat) { return (int64_t) std::llround (beat * framesPerBeat); }

// Two sections under Auto-Advance, 8 beats each.
std::vector<Songs::Section> twoSections()
{
    return { { "Verse", { { "Verse", { { "BD", "a...a...a...a..." }, { "CH", "x.x.x.x.x.x.x.x." } }, {}, 2 } }, 1 },
             { "Chorus", { { "Chorus", { { "SN", "....a.......a..." }, { "OH", "..x...x...x...x." } }, {}, 2 } }, 1 } };
}

struct Player
{
    Player (const std::vector<Songs::Section>& song, bool autoAdvance, Transport style) : host (KADRO_LV2_BUNDLE_DIR, sampleRate), transport (style)
    {
        EXPECT_TRUE (host.instantiate (kadroUri));
        EXPECT_EQ (host.restoreStateProperty (KadroTest::stateStringProperty, Songs::stateText (song, autoAdvance)), 0);
        if (autoAdvance)
            host.setParameter ("activeChainSlot", 1.0f);
        transport.beatsPerMinute = bpm;
    }

    void run (int frames, const std::vector<MidiEvent>& input = {})
    {
        const auto out = host.run (1, frames, transport, input);
        events.insert (events.end(), out.begin(), out.end());
    }

    Lv2TestHost host;
    Transport transport;
    std::vector<MidiEvent> events;
};

std::vector<Reference::NoteOn> noteOnsOf (const std::vector<MidiEvent>& events, int channel = 10)
{
    std::vector<Reference::NoteOn> result;
    for (const auto& e : events)
        if (e.bytes.size() == 3 && e.bytes[0] == 0x90 + channel - 1 && e.bytes[2] > 0)
            result.push_back ({ e.frame, e.bytes[1], e.bytes[2] });
    return result;
}

std::string show (const std::vector<MidiEvent>& events, size_t at)
{
    if (at >= events.size())
        return "none";
    std::string text = std::to_string (events[at].frame) + ":";
    for (const auto b : events[at].bytes)
        text += " " + std::to_string (b);
    return text;
}

std::string firstDifference (const std::vector<MidiEvent>& played, const std::vector<MidiEvent>& cut)
{
    size_t at = 0;
    while (at < played.size() && at < cut.size() && played[at] == cut[at])
        ++at;
    return "event " + std::to_string (at) + ": positions inside the block " + show (played, at) + ", blocks cut "
           + show (cut, at) + " (" + std::to_string (played.size()) + " / " + std::to_string (cut.size()) + " events)";
}

// One block in which the host moves the transport, as offsets into the block
// and the frames it moves to.
struct Move
{
    uint32_t offset;
    int64_t frame;
};

TEST (PositionInsideBlock, PlaysWhatAHostCuttingItsBlockThereWouldPlay)
{
    const KadroTest::ScopedHome home ("kadro-lv2-in-block");
    constexpr int blockSize = 1024;
    constexpr int blocks = 120; // about five beats
    constexpr int movesBlock = 3; // the moves fall into the fourth block

    struct Case
    {
        const char* name;
        std::vector<Songs::Section> song;
        bool autoAdvance;
        Transport style;
        int64_t movesBlockFrame;   // the transport's frame where that block starts
        std::vector<Move> moves;
    };
    const Case cases[] {
        { "a loop's wrap at offset 320", Songs::twoPatternSong(), false, Transport::beatEveryBlock(), frameOf (5.0) - 320,
          { { 320, frameOf (1.0) } } },
        { "a locate forward into a rest at offset 500", Songs::twoPatternSong(), false, Transport::beatEveryBlock(),
          frameOf (2.5), { { 500, frameOf (5.25) } } },
        { "two locates in one block", Songs::twoPatternSong(), false, Transport::beatEveryBlock(), frameOf (2.5),
          { { 200, frameOf (6.0) }, { 700, frameOf (0.5) } } },
        { "a wrap across sections under Auto-Advance", twoSections(), true, Transport::beatEveryBlock(),
          frameOf (12.0) - 600, { { 600, frameOf (4.0) } } },
        { "a wrap from a host sending bar and barBeat in ticks", Songs::twoPatternSong(), false, Transport::likeArdour7(),
          frameOf (5.0) - 320, { { 320, frameOf (1.0) } } },
        { "a locate at the block's first frame", Songs::twoPatternSong(), false, Transport::beatEveryBlock(), frameOf (2.5),
          { { 0, frameOf (5.25) } } },
    };

    // Notes coming in on channel 1 around the moves (run frames): they pass
    // through at their own frames.
    std::vector<MidiEvent> input;
    for (const int64_t at : { movesBlock * blockSize + 100, movesBlock * blockSize + 320, movesBlock * blockSize + 650,
                              (movesBlock + 1) * blockSize + 5 })
        input.push_back ({ at, { 0x90, 60, 100 } });
    const auto inputWithin = [&input] (int64_t from, int64_t to)
    {
        std::vector<MidiEvent> within;
        for (const auto& e : input)
            if (e.frame >= from && e.frame < to)
                within.push_back (e);
        return within;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int64_t startFrame = c.movesBlockFrame - movesBlock * blockSize;

        // Positions inside the block.
        Player inside (c.song, c.autoAdvance, c.style);
        inside.host.locate (startFrame);
        for (int block = 0; block < blocks; ++block)
        {
            if (block == movesBlock)
                for (const auto& move : c.moves)
                    inside.host.locateInNextBlock (move.offset, move.frame);
            inside.run (blockSize, inputWithin (block * blockSize, (block + 1) * blockSize));
        }

        // The same blocks cut at the moves, each piece after a move starting
        // with the position the host moved to.
        Player cut (c.song, c.autoAdvance, c.style);
        cut.host.locate (startFrame);
        for (int block = 0; block < blocks; ++block)
        {
            int64_t done = block * blockSize;
            if (block == movesBlock)
            {
                for (const auto& move : c.moves)
                {
                    const int64_t at = block * blockSize + move.offset;
                    if (at > done)
                        cut.run ((int) (at - done), inputWithin (done, at));
                    cut.host.locate (move.frame);
                    done = at;
                }
            }
            cut.run ((int) ((block + 1) * blockSize - done), inputWithin (done, (block + 1) * blockSize));
        }

        EXPECT_GE (noteOnsOf (inside.events).size(), 6u);
        EXPECT_EQ (inside.events, cut.events) << firstDifference (inside.events, cut.events);

        std::vector<Reference::NoteOn> passedThrough;
        for (const auto& e : input)
            passedThrough.push_back ({ e.frame, 60, 100 });
        EXPECT_EQ (noteOnsOf (inside.events, 1), passedThrough);

        EXPECT_TRUE (inside.host.takeOutputProblems().empty());
        EXPECT_EQ (inside.host.runStatistics().allocations, 0);
        EXPECT_EQ (inside.host.runStatistics().mapCalls, 0);
    }
}

// A host loop over beats 1 to 5 of the two-pattern song (the step past the
// loop's end, beat 5, is B's snare; the loop's first step, beat 1, A's kick
// and hi-hat), with the loop's end inside 1,024-frame blocks at a different
// offset on every pass: every pass plays beats 1 to 5 note for note from the
// wrap's frame, the kick and hi-hat of beat 1 right at the wrap, and the
// snare of beat 5 never.
TEST (PositionInsideBlock, ALoopWrappingInsideBlocksPlaysTheLoopStartAtEveryWrap)
{
    const KadroTest::ScopedHome home ("kadro-lv2-in-block-loop");
    const auto song = Songs::twoPatternSong();
    constexpr double loopStart = 1.0, loopEnd = 5.0;
    constexpr int passes = 4;

    for (const int blockSize : { 1024, 333 })
    {
        SCOPED_TRACE (std::to_string (blockSize) + " frames");
        Player player (song, false, Transport::beatEveryBlock());
        player.host.locate (frameOf (0.75));

        std::vector<int64_t> wraps; // run frames of the wraps
        std::vector<Reference::NoteOn> expected;
        for (const auto& n : Reference::noteOns (song, false, 0, bpm, sampleRate, 0.75, loopEnd))
            expected.push_back ({ n.frame - frameOf (0.75), n.note, n.velocity });

        int64_t runFrame = 0;
        while ((int) wraps.size() < passes)
        {
            const int64_t transport = player.host.currentFrame();
            if (transport + blockSize > frameOf (loopEnd))
            {
                const auto offset = (uint32_t) (frameOf (loopEnd) - transport);
                player.host.locateInNextBlock (offset, frameOf (loopStart));
                wraps.push_back (runFrame + offset);
                for (const auto& n : Reference::noteOns (song, false, 0, bpm, sampleRate, loopStart, loopEnd))
                    expected.push_back ({ wraps.back() + n.frame - frameOf (loopStart), n.note, n.velocity });
            }
            player.run (blockSize);
            runFrame += blockSize;
        }
        // The last pass, played to its end.
        const int64_t end = wraps.back() + frameOf (loopEnd) - frameOf (loopStart);
        while (runFrame < end)
        {
            const auto frames = (int) std::min<int64_t> (blockSize, end - runFrame);
            player.run (frames);
            runFrame += frames;
        }
        const auto played = noteOnsOf (player.events);
        std::vector<Reference::NoteOn> expectedUpToTheEnd;
        for (const auto& n : expected)
            if (n.frame < runFrame)
                expectedUpToTheEnd.push_back (n);

        std::string difference;
        EXPECT_TRUE (Reference::sameNotes (played, expectedUpToTheEnd, difference)) << difference;

        for (const auto wrap : wraps)
        {
            SCOPED_TRACE ("the wrap at run frame " + std::to_string (wrap) + ", offset "
                          + std::to_string (wrap % blockSize) + " in its block");
            const auto at = [&] (int note)
            {
                return std::count_if (played.begin(), played.end(),
                                      [&] (const Reference::NoteOn& n) { return n.frame == wrap && n.note == note; });
            };
            EXPECT_EQ (at (36), 1) << "the loop-start kick";
            EXPECT_EQ (at (42), 1) << "the loop-start hi-hat";
            EXPECT_EQ (at (38), 0) << "the snare past the loop's end";
        }
    }
}
} // namespace
