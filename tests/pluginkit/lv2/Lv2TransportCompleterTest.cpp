#include "pluginkit/lv2/Lv2TransportCompleter.h"

#include "support/TestUridMap.h"

#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

using KadroTest::UridMap;

// What the host puts into one time:Position object; absent fields stay out.
struct HostPosition
{
    uint32_t offset = 0;
    std::optional<int64_t> frame;
    std::optional<float> speed;
    std::optional<int64_t> bar;
    std::optional<float> barBeat;
    std::optional<double> beat;
    std::optional<int32_t> beatUnit;
    std::optional<float> beatsPerBar;
    std::optional<float> bpm;
    bool beatAsFloat = false; // time:beat as an atom:Float
};

struct MidiIn
{
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

struct SeenPosition
{
    int64_t time = -1;
    double beat = 0, speed = 0, bpm = 0, beatsPerBar = 0, barBeat = 0;
    int64_t bar = 0, frame = 0;
    int beatUnit = 0;
};

struct Seen
{
    std::vector<SeenPosition> positions;
    std::vector<MidiIn> midi;
};

class CompleterTest : public ::testing::Test
{
protected:
    UridMap map;
    std::vector<uint64_t> buffer = std::vector<uint64_t> (8192);

    const LV2_Atom_Sequence* makeSequence (const std::vector<HostPosition>& positions, const std::vector<MidiIn>& midi = {})
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map.feature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), buffer.size() * 8);
        LV2_Atom_Forge_Frame seq;
        lv2_atom_forge_sequence_head (&forge, &seq, 0);

        size_t m = 0;
        const auto writeMidiUpTo = [&] (uint32_t offset)
        {
            for (; m < midi.size() && midi[m].offset <= offset; ++m)
            {
                lv2_atom_forge_frame_time (&forge, midi[m].offset);
                lv2_atom_forge_atom (&forge, (uint32_t) midi[m].bytes.size(), map (LV2_MIDI__MidiEvent));
                lv2_atom_forge_write (&forge, midi[m].bytes.data(), (uint32_t) midi[m].bytes.size());
            }
        };

        for (const auto& p : positions)
        {
            writeMidiUpTo (p.offset);
            lv2_atom_forge_frame_time (&forge, p.offset);
            LV2_Atom_Forge_Frame obj;
            lv2_atom_forge_object (&forge, &obj, 0, map (LV2_TIME__Position));
            if (p.frame) { lv2_atom_forge_key (&forge, map (LV2_TIME__frame)); lv2_atom_forge_long (&forge, *p.frame); }
            if (p.speed) { lv2_atom_forge_key (&forge, map (LV2_TIME__speed)); lv2_atom_forge_float (&forge, *p.speed); }
            if (p.bar) { lv2_atom_forge_key (&forge, map (LV2_TIME__bar)); lv2_atom_forge_long (&forge, *p.bar); }
            if (p.barBeat) { lv2_atom_forge_key (&forge, map (LV2_TIME__barBeat)); lv2_atom_forge_float (&forge, *p.barBeat); }
            if (p.beat && p.beatAsFloat) { lv2_atom_forge_key (&forge, map (LV2_TIME__beat)); lv2_atom_forge_float (&forge, (float) *p.beat); }
            else if (p.beat) { lv2_atom_forge_key (&forge, map (LV2_TIME__beat)); lv2_atom_forge_double (&forge, *p.beat); }
            if (p.beatUnit) { lv2_atom_forge_key (&forge, map (LV2_TIME__beatUnit)); lv2_atom_forge_int (&forge, *p.beatUnit); }
            if (p.beatsPerBar) { lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerBar)); lv2_atom_forge_float (&forge, *p.beatsPerBar); }
            if (p.bpm) { lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerMinute)); lv2_atom_forge_float (&forge, *p.bpm); }
            lv2_atom_forge_pop (&forge, &obj);
        }
        writeMidiUpTo (UINT32_MAX);
        lv2_atom_forge_pop (&forge, &seq);
        return reinterpret_cast<const LV2_Atom_Sequence*> (buffer.data());
    }

    Seen read (const LV2_Atom_Sequence* seq)
    {
        Seen seen;
        LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
        {
            if (ev->body.type == map (LV2_MIDI__MidiEvent))
            {
                const auto* bytes = static_cast<const uint8_t*> (LV2_ATOM_BODY_CONST (&ev->body));
                seen.midi.push_back ({ (uint32_t) ev->time.frames, { bytes, bytes + ev->body.size } });
                continue;
            }
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);
            if (ev->body.type != map (LV2_ATOM__Object) || obj->body.otype != map (LV2_TIME__Position))
                continue;

            const LV2_Atom *frame {}, *speed {}, *bar {}, *barBeat {}, *beat {}, *unit {}, *bpb {}, *bpm {};
            lv2_atom_object_get (obj, map (LV2_TIME__frame), &frame, map (LV2_TIME__speed), &speed,
                                 map (LV2_TIME__bar), &bar, map (LV2_TIME__barBeat), &barBeat, map (LV2_TIME__beat),
                                 &beat, map (LV2_TIME__beatUnit), &unit, map (LV2_TIME__beatsPerBar), &bpb,
                                 map (LV2_TIME__beatsPerMinute), &bpm, 0);
            SeenPosition p;
            p.time = ev->time.frames;
            EXPECT_TRUE (frame && speed && bar && barBeat && beat && unit && bpb && bpm) << "incomplete position";
            if (frame) p.frame = ((const LV2_Atom_Long*) frame)->body;
            if (speed) p.speed = ((const LV2_Atom_Float*) speed)->body;
            if (bar) p.bar = ((const LV2_Atom_Long*) bar)->body;
            if (barBeat) p.barBeat = ((const LV2_Atom_Float*) barBeat)->body;
            if (beat) p.beat = ((const LV2_Atom_Double*) beat)->body;
            if (unit) p.beatUnit = ((const LV2_Atom_Int*) unit)->body;
            if (bpb) p.beatsPerBar = ((const LV2_Atom_Float*) bpb)->body;
            if (bpm) p.bpm = ((const LV2_Atom_Float*) bpm)->body;
            seen.positions.push_back (p);
        }
        return seen;
    }
};

TEST_F (CompleterTest, WithoutAnyPositionEventsPassUnchanged)
{
    mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
    const std::vector<MidiIn> midi { { 0, { 0x90, 60, 100 } }, { 17, { 0x80, 60, 0 } } };
    const auto seen = read (completer.process (makeSequence ({}, midi), 256));
    EXPECT_TRUE (seen.positions.empty());
    ASSERT_EQ (seen.midi.size(), 2u);
    EXPECT_EQ (seen.midi[1].offset, 17u);
    EXPECT_EQ (seen.midi[1].bytes, midi[1].bytes);
}

// The beat each host style leads to, for one position object at frame 0.
TEST_F (CompleterTest, CompletesTheBeatFromWhatTheHostSends)
{
    struct Case
    {
        const char* name;
        HostPosition sent;
        double beat;
        int beatUnit;
    };

    const Case cases[] {
        { "time:beat given", { 0, 96000, 1.0f, 1, 0.0f, 4.0, 4, 4.0f, 120.0f }, 4.0, 4 },
        { "bar and barBeat only", { 0, 96000, 1.0f, 2, 1.5f, std::nullopt, std::nullopt, 4.0f, 120.0f }, 9.5, 4 },
        { "bar in 3/4", { 0, 0, 1.0f, 3, 2.0f, std::nullopt, std::nullopt, 3.0f, 90.0f }, 11.0, 4 },
        { "frame and tempo only", { 0, 48000, 1.0f, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 120.0f }, 2.0, 4 },
        { "beat unit kept", { 0, 0, 1.0f, 0, 0.0f, std::nullopt, 8, 6.0f, 120.0f }, 0.0, 8 },
    };

    for (const auto& c : cases)
    {
        mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
        const auto seen = read (completer.process (makeSequence ({ c.sent }), 128));
        ASSERT_EQ (seen.positions.size(), 1u) << c.name;
        EXPECT_EQ (seen.positions[0].time, 0) << c.name;
        EXPECT_DOUBLE_EQ (seen.positions[0].beat, c.beat) << c.name;
        EXPECT_EQ (seen.positions[0].beatUnit, c.beatUnit) << c.name;
    }
}

TEST_F (CompleterTest, CarriesARollingPositionThroughSilentBlocks)
{
    mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
    // A host that speaks only when the transport starts: bar 1 at 120 BPM.
    completer.process (makeSequence ({ { 0, 192000, 1.0f, 1, 0.0f, std::nullopt, std::nullopt, 4.0f, 120.0f } }), 512);

    for (int block = 1; block <= 3; ++block)
    {
        const auto seen = read (completer.process (makeSequence ({}), 512));
        ASSERT_EQ (seen.positions.size(), 1u);
        // 512 frames at 120 BPM and 48 kHz are 0.02133… beats.
        EXPECT_NEAR (seen.positions[0].beat, 4.0 + block * 512.0 / 24000.0, 1e-9);
        EXPECT_EQ (seen.positions[0].frame, 192000 + block * 512);
        EXPECT_EQ (seen.positions[0].speed, 1.0);
    }
}

TEST_F (CompleterTest, StopTempoChangeAndLocateReplaceTheAnchor)
{
    mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
    completer.process (makeSequence ({ { 0, 0, 1.0f, 0, 0.0f, std::nullopt, std::nullopt, 4.0f, 120.0f } }), 1024);

    // Tempo change to 60 BPM at beat 1024/24000.
    const double beatAtChange = 1024.0 / 24000.0;
    completer.process (makeSequence ({ { 0, 1024, 1.0f, std::nullopt, std::nullopt, beatAtChange, 4, 4.0f, 60.0f } }), 1024);
    auto seen = read (completer.process (makeSequence ({}), 1024));
    EXPECT_NEAR (seen.positions.at (0).beat, beatAtChange + 1024.0 / 48000.0, 1e-9);

    // Stop: the position stands still in every following block.
    completer.process (makeSequence ({ { 0, 3072, 0.0f, std::nullopt, std::nullopt, 0.1, 4, 4.0f, 60.0f } }), 1024);
    for (int i = 0; i < 2; ++i)
    {
        seen = read (completer.process (makeSequence ({}), 1024));
        EXPECT_NEAR (seen.positions.at (0).beat, 0.1, 1e-9);
        EXPECT_EQ (seen.positions.at (0).speed, 0.0);
    }

    // Locate while stopped, then roll from there.
    completer.process (makeSequence ({ { 0, 480000, 0.0f, 5, 0.0f, std::nullopt, std::nullopt, 4.0f, 60.0f } }), 1024);
    completer.process (makeSequence ({ { 0, 480000, 1.0f, 5, 0.0f, std::nullopt, std::nullopt, 4.0f, 60.0f } }), 1024);
    seen = read (completer.process (makeSequence ({}), 1024));
    EXPECT_NEAR (seen.positions.at (0).beat, 20.0 + 1024.0 / 48000.0, 1e-9);
    EXPECT_EQ (seen.positions.at (0).bar, 5);
}

TEST_F (CompleterTest, APositionInsideTheBlockTakesEffectFromTheNextBlock)
{
    mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
    completer.process (makeSequence ({ { 0, 0, 1.0f, 0, 0.0f, 0.0, 4, 4.0f, 120.0f } }), 256);

    const std::vector<MidiIn> midi { { 10, { 0x90, 36, 90 } }, { 200, { 0x80, 36, 0 } } };
    // A locate to beat 8 reported at frame 100 of this block.
    const auto seen = read (completer.process (
        makeSequence ({ { 100, 384000, 1.0f, 2, 0.0f, std::nullopt, std::nullopt, 4.0f, 120.0f } }, midi), 256));

    // This block still starts where the last one left off; the host's event is
    // not handed on, the MIDI is.
    ASSERT_EQ (seen.positions.size(), 1u);
    EXPECT_NEAR (seen.positions[0].beat, 256.0 / 24000.0, 1e-9);
    ASSERT_EQ (seen.midi.size(), 2u);
    EXPECT_EQ (seen.midi[0].offset, 10u);
    EXPECT_EQ (seen.midi[1].offset, 200u);

    const auto next = read (completer.process (makeSequence ({}), 256));
    EXPECT_NEAR (next.positions.at (0).beat, 8.0 + 156.0 / 24000.0, 1e-9);
}

TEST_F (CompleterTest, ASequenceTooLargeForTheScratchBufferPassesAsItIs)
{
    mirale::Lv2TransportCompleter completer (map.feature, sampleRate, 4096);
    std::vector<MidiIn> midi;
    for (uint32_t i = 0; i < 400; ++i)
        midi.push_back ({ i, { 0x90, 60, 100 } });
    const auto* input = makeSequence ({ { 0, 0, 1.0f, 0, 0.0f, 0.0, 4, 4.0f, 120.0f } }, midi);
    EXPECT_EQ (completer.process (input, 512), input);
}
} // namespace

// Ardour sends barBeat rounded to 1920 ticks per beat (up to 6 samples at
// 120 BPM) in every block: the frame keeps the beat exact, and a host value
// that moved by more than a tick (a locate) still counts.
TEST_F (CompleterTest, TickRoundedBarBeatFollowsTheFrame)
{
    mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
    const auto ardour = [] (int64_t frame, double beat)
    {
        const double ticks = std::round (beat * 1920.0) / 1920.0;
        const auto bar = (int64_t) std::floor (ticks / 4.0);
        return HostPosition { 0, frame, 1.0f, bar, (float) (ticks - 4.0 * bar), std::nullopt, std::nullopt, 4.0f, 120.0f };
    };

    struct Case
    {
        int64_t frame;
        double hostBeat; // what the host's tempo map says, before its rounding
        double beat;     // what the plug-in must see
    };
    const Case cases[] {
        { 0, 0.0, 0.0 },
        { 1024, 1024.0 / 24000.0, 1024.0 / 24000.0 },       // 81.92 ticks, sent as 82
        { 7168, 7168.0 / 24000.0, 7168.0 / 24000.0 },       // 573.44 ticks, sent as 573
        { 96000, 4.0, 4.0 },                                // on the beat: exactly
        { 31500, 1.3125, 1.3125 },                          // a locate back
        { 31500 + 5 * 1024, 1.3125 + 5 * 1024.0 / 24000.0, 1.3125 + 5 * 1024.0 / 24000.0 },
        { 500000, 99.0, 99.0 },                             // the host's beat moved off the frame's: it counts
    };

    for (const auto& c : cases)
    {
        const auto seen = read (completer.process (makeSequence ({ ardour (c.frame, c.hostBeat) }), 1024));
        ASSERT_EQ (seen.positions.size(), 1u) << c.frame;
        EXPECT_NEAR (seen.positions[0].beat, c.beat, 1e-9) << c.frame;
        EXPECT_EQ (seen.positions[0].frame, c.frame);
    }
}

// A host that counts in ticks or keeps its beat in a float sends time:beat
// rounded, up to a tick either way from the frame's beat: while it lies
// within that of the beat the frame gives, the frame's beat counts, so that a
// block never starts before where the last one ended. An exact beat that
// parts from the frame's by less (a tempo ramp the frames do not know), and a
// rounded beat that moved further (a locate), count as sent.
TEST_F (CompleterTest, RoundedTimeBeatFollowsTheFrame)
{
    const auto full = [] (int64_t frame, double beat, float bpm = 120.0f)
    {
        const auto bar = (int64_t) std::floor (beat / 4.0);
        return HostPosition { 0, frame, 1.0f, bar, (float) (beat - 4.0 * (double) bar), beat, 4, 4.0f, bpm };
    };
    const auto inTicks = [] (double beat) { return std::round (beat * 1920.0) / 1920.0; };
    const auto asFloat = [] (HostPosition p)
    {
        p.beatAsFloat = true;
        return p;
    };
    const auto withoutUnit = [] (HostPosition p) // read the long way, not as the usual layout
    {
        p.beatUnit.reset();
        return p;
    };

    struct Block
    {
        HostPosition sent;
        double beat; // what the plug-in must see
    };
    struct Case
    {
        const char* name;
        std::vector<Block> blocks; // 997 frames each
    };
    constexpr double perBlock = 997.0 / 24000.0;
    const auto at = [] (int block) { return (int64_t) block * 997; };
    const auto beatAt = [] (int block) { return block * 997.0 / 24000.0; };
    const Case cases[] {
        { "ticks: frame 95,994 (beat 3.99975) sent as beat 4, then the next block",
          { { full (at (96) + 282, inTicks (beatAt (96) + 282 / 24000.0)), beatAt (96) + 282 / 24000.0 },
            { full (at (97) + 282, inTicks (beatAt (97) + 282 / 24000.0)), beatAt (97) + 282 / 24000.0 } } },
        { "ticks, block after block",
          { { full (0, 0.0), 0.0 },
            { full (at (1), inTicks (beatAt (1))), beatAt (1) },
            { full (at (2), inTicks (beatAt (2))), beatAt (2) },
            { full (at (3), inTicks (beatAt (3))), beatAt (3) } } },
        { "ticks, read the long way",
          { { withoutUnit (full (0, 0.0)), 0.0 },
            { withoutUnit (full (at (1), inTicks (beatAt (1)))), beatAt (1) },
            { withoutUnit (full (at (2), inTicks (beatAt (2)))), beatAt (2) } } },
        { "a float's value near beat 1,000",
          { { full (24000000, 1000.0), 1000.0 },
            { full (24000000 + at (1), (float) (1000.0 + perBlock)), 1000.0 + perBlock },
            { full (24000000 + at (2), (float) (1000.0 + 2 * perBlock)), 1000.0 + 2 * perBlock } } },
        { "an atom:Float near beat 1,000",
          { { asFloat (full (24000000, 1000.0)), 1000.0 },
            { asFloat (full (24000000 + at (1), 1000.0 + perBlock)), 1000.0 + perBlock } } },
        { "a float's value near beat 20,000 (steps of 1/512: more than a tick off)",
          { { full (480000000, 20000.0), 20000.0 },
            { full (480000000 + at (1), (float) (20000.0 + perBlock)), 20000.0 + perBlock } } },
        { "ticks moved by more than a tick: a locate",
          { { full (0, 0.0), 0.0 },
            { full (at (1), inTicks (beatAt (1) + 0.01)), inTicks (beatAt (1) + 0.01) } } },
        { "an exact beat off the frame's by less than a tick: a tempo ramp",
          { { full (0, 0.0), 0.0 },
            { full (at (1), beatAt (1) + 1.0e-4, 121.0f), beatAt (1) + 1.0e-4 },
            { full (at (2), beatAt (2) + 3.0e-4, 122.0f), beatAt (2) + 3.0e-4 } } },
        { "ticks at the song's start, nothing before",
          { { full (at (5), inTicks (beatAt (5))), beatAt (5) } } },
    };

    for (const auto& c : cases)
    {
        mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
        for (size_t i = 0; i < c.blocks.size(); ++i)
        {
            const auto seen = read (completer.process (makeSequence ({ c.blocks[i].sent }), 997));
            ASSERT_EQ (seen.positions.size(), 1u) << c.name;
            EXPECT_NEAR (seen.positions[0].beat, c.blocks[i].beat, 1e-9) << c.name << ", block " << i;
            EXPECT_EQ (seen.positions[0].frame, *c.blocks[i].sent.frame) << c.name << ", block " << i;
        }
    }
}

// A position the host places inside the block is kept at its offset for the
// processor, which plays the block from there on from it; the block's start
// and the next block's start are what they were.
TEST_F (CompleterTest, PositionsInsideTheBlockAreKeptAtTheirOffsets)
{
    mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
    const auto locate = [] (uint32_t offset, int64_t frame)
    { return HostPosition { offset, frame, 1.0f, std::nullopt, std::nullopt, frame / 24000.0, 4, 4.0f, 120.0f }; };

    completer.process (makeSequence ({ locate (0, 0) }), 256);
    EXPECT_EQ (completer.changesInBlock(), 0);

    // A wrap at 100 told twice (the second counts), a locate at 200, and a
    // position at the block's end (for the next block).
    completer.process (makeSequence ({ locate (0, 256), locate (100, 48000), locate (100, 24000), locate (200, 96000),
                                       locate (256, 480000) }),
                       256);
    EXPECT_NEAR (completer.lastBlockStart().beat, 256.0 / 24000.0, 1e-12);
    ASSERT_EQ (completer.changesInBlock(), 2);
    EXPECT_EQ (completer.changeInBlock (0).offset, 100u);
    EXPECT_NEAR (completer.changeInBlock (0).position.beat, 1.0, 1e-12);
    EXPECT_EQ (completer.changeInBlock (0).position.frame, 24000);
    EXPECT_EQ (completer.changeInBlock (1).offset, 200u);
    EXPECT_NEAR (completer.changeInBlock (1).position.beat, 4.0, 1e-12);

    completer.process (makeSequence ({}), 256);
    EXPECT_EQ (completer.changesInBlock(), 0);
    EXPECT_NEAR (completer.lastBlockStart().beat, 20.0, 1e-12);

    // More positions than a block keeps: the first ones at their offsets,
    // the last one from the next block.
    std::vector<HostPosition> many;
    for (uint32_t i = 1; i <= 20; ++i)
        many.push_back (locate (10 * i, 24000 * (int64_t) i));
    completer.process (makeSequence (many), 256);
    ASSERT_EQ (completer.changesInBlock(), mirale::Lv2TransportCompleter::maxChangesInBlock);
    EXPECT_EQ (completer.changeInBlock (14).offset, 150u);
    EXPECT_NEAR (completer.changeInBlock (14).position.beat, 15.0, 1e-12);
    completer.process (makeSequence ({}), 256);
    EXPECT_NEAR (completer.lastBlockStart().beat, 20.0 + 56.0 / 24000.0, 1e-12);
}

// The processor picks a pattern from where a block starts: a block that starts
// exactly one pattern (4 beats) after a locate must be handed exactly 4 beats
// more, not a rounding error less, wherever the locate went.
TEST_F (CompleterTest, FramesAddUpToWholeBeatsExactly)
{
    for (const int64_t locate : { 31111, 24001, 100003, 7 })
    {
        mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
        const auto first = read (completer.process (
            makeSequence ({ { 0, locate, 1.0f, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 4.0f, 120.0f } }), 64));
        double last = 0.0;
        for (int block = 1; block <= 1500; ++block) // 96 000 frames: 4 beats
            last = read (completer.process (makeSequence ({}), 64)).positions.at (0).beat;
        EXPECT_EQ (last - first.positions.at (0).beat, 4.0) << locate;
    }
}

// Absurd but well-formed host values: a speed of ±1e30, frames at the ends of
// the 64-bit range, a beat of 1e300, a bar of a billionth of a beat, a tempo
// of 3e38. The completer's frame and beat arithmetic stays in range (the
// sanitizer build checks that nothing overflows) and what it hands on is a
// position a plug-in can use: frames and bars within ±2^62, beats finite and
// within ±2^52, and a forward speed keeps moving forward.
TEST_F (CompleterTest, AbsurdSpeedsFramesAndTempiStayInRange)
{
    constexpr double frameLimit = 4611686018427387904.0; // 2^62
    constexpr double beatLimit = 4503599627370496.0;     // 2^52
    constexpr auto none = std::nullopt;

    struct Case
    {
        const char* name;
        HostPosition position;
    };
    const Case cases[] = {
        { "speed 1e30", { 0, 0, 1.0e30f, none, none, 0.0, 4, 4.0f, 120.0f } },
        { "speed -1e30", { 0, 0, -1.0e30f, none, none, 0.0, 4, 4.0f, 120.0f } },
        { "speed 1e30 from bar and barBeat", { 0, 96000, 1.0e30f, 3, 0.5f, none, 4, 4.0f, 97.0f } },
        { "last frame of the range", { 0, std::numeric_limits<int64_t>::max() - 10, 1.0f, none, none, none, 4, 4.0f, 120.0f } },
        { "first frame of the range", { 0, std::numeric_limits<int64_t>::min(), -1.0f, none, none, none, 4, 4.0f, 120.0f } },
        { "beat 1e300", { 0, 0, 1.0f, none, none, 1.0e300, 4, 4.0f, 120.0f } },
        { "a billionth of a beat per bar", { 0, 0, 1.0f, none, none, 1.0e6, 4, 1.0e-9f, 120.0f } },
        { "tempo 3e38", { 0, 0, 1.0f, none, none, 0.0, 4, 4.0f, 3.0e38f } },
        { "beat unit 2^31 - 1", { 0, 0, 1.0f, none, none, 8.0, std::numeric_limits<int32_t>::max(), 4.0f, 120.0f } },
    };

    for (const auto& c : cases)
    {
        mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
        std::vector<SeenPosition> seen;
        seen.push_back (read (completer.process (makeSequence ({ c.position }), 1024)).positions.at (0));
        for (int block = 0; block < 4; ++block)
            seen.push_back (read (completer.process (makeSequence ({}), 1024)).positions.at (0));

        for (size_t i = 0; i < seen.size(); ++i)
        {
            const auto& p = seen[i];
            EXPECT_LE (std::abs ((double) p.frame), frameLimit) << c.name << ", block " << i;
            EXPECT_LE (std::abs ((double) p.bar), frameLimit) << c.name << ", block " << i;
            EXPECT_TRUE (std::isfinite (p.beat) && std::abs (p.beat) <= beatLimit) << c.name << ", block " << i << ": " << p.beat;
            EXPECT_TRUE (std::isfinite (p.speed) && std::isfinite (p.bpm) && std::isfinite (p.barBeat)) << c.name;
            EXPECT_GE (p.beatUnit, 1) << c.name;
            if (i > 0 && c.position.speed.value_or (0.0f) > 0.0f)
            {
                EXPECT_GE (p.frame, seen[i - 1].frame) << c.name << ", block " << i;
                EXPECT_GE (p.beat, seen[i - 1].beat) << c.name << ", block " << i;
            }
        }
    }
}

// Hosts send their position objects laid out alike block after block; the
// completer reads such an object without walking it. Objects of the same
// size whose keys, value types or key order differ, with a key given twice,
// or with more properties than a layout keeps, must each read their own
// values, whatever came before.
TEST_F (CompleterTest, PositionsLaidOutAlikeOrNotReadTheirOwnValues)
{
    enum class Kind { float32, float64, int32, int64 };
    struct Property
    {
        const char* key;
        Kind kind;
        double value;
    };
    struct Block
    {
        const char* name;
        std::vector<Property> properties;
        double beat, speed, bpm, beatsPerBar;
        int64_t frame;
        int beatUnit;
    };

    const auto everything = [] (double frame, double beat, double speed, double bpm, double unit)
    {
        return std::vector<Property> { { LV2_TIME__frame, Kind::int64, frame },   { LV2_TIME__speed, Kind::float32, speed },
                                       { LV2_TIME__bar, Kind::int64, 0.0 },        { LV2_TIME__barBeat, Kind::float32, 0.0f },
                                       { LV2_TIME__beat, Kind::float64, beat },    { LV2_TIME__beatUnit, Kind::int32, unit },
                                       { LV2_TIME__beatsPerBar, Kind::float32, 4.0 }, { LV2_TIME__beatsPerMinute, Kind::float32, bpm } };
    };
    auto swapped = everything (256, 0.25, 90.0, 0.5, 4); // speed's and tempo's places swapped (same sizes)
    std::swap (swapped[1].key, swapped[7].key);
    auto unitAsFloat = everything (384, 0.5, 1.0, 120.0, 8); // the beat unit as a float: same size, other type
    unitAsFloat[5].kind = Kind::float32;
    auto twice = everything (512, 3.0, 1.0, 120.0, 4); // a beat where barBeat was, before the other: it counts
    twice[3] = { LV2_TIME__beat, Kind::float64, 7.0 };
    auto twiceSwapped = twice;
    twiceSwapped[4].value = 7.5;
    twiceSwapped[3].value = 3.5;
    auto frameAsDouble = everything (448, 1.0, 1.0, 120.0, 4); // the frame as a double: same size, other type
    frameAsDouble[0].kind = Kind::float64;
    auto frameAsDoubleAgain = frameAsDouble;
    frameAsDoubleAgain[0].value = 449;
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    auto many = everything (1024, 9.0, 1.0, 100.0, 4); // more properties than a layout keeps
    for (int i = 0; i < 12; ++i)
        many.push_back ({ LV2_TIME__beat, Kind::float64, 100.0 + i });
    auto manyAgain = many;
    manyAgain[4].value = 9.25;
    const std::vector<Property> barsOnly { { LV2_TIME__frame, Kind::int64, 2048 },        { LV2_TIME__speed, Kind::float32, 1.0 },
                                           { LV2_TIME__bar, Kind::int64, 3 },             { LV2_TIME__barBeat, Kind::float32, 1.5 },
                                           { LV2_TIME__beatsPerBar, Kind::float32, 4.0 }, { LV2_TIME__beatsPerMinute, Kind::float32, 120.0 } };

    const Block blocks[] {
        { "first", everything (0, 0.0, 1.0, 120.0, 4), 0.0, 1.0, 120.0, 4.0, 0, 4 },
        { "laid out alike", everything (128, 0.125, 1.0, 121.0, 4), 0.125, 1.0, 121.0, 4.0, 128, 4 },
        { "speed and tempo swapped", swapped, 0.25, 0.5, 90.0, 4.0, 256, 4 },
        { "laid out alike again", everything (320, 0.375, 1.0, 122.0, 4), 0.375, 1.0, 122.0, 4.0, 320, 4 },
        // Laid out alike, with values that do not make a whole position:
        // what is left out stays as it was.
        { "alike, tempo zero", everything (352, 0.4, 1.0, 0.0, 4), 0.4, 1.0, 122.0, 4.0, 352, 4 },
        { "alike, beat unit zero", everything (360, 0.41, 1.0, 123.0, 0), 0.41, 1.0, 123.0, 4.0, 360, 4 },
        { "alike, speed not a number", everything (368, 0.42, notANumber, 124.0, 4), 0.42, 1.0, 124.0, 4.0, 368, 4 },
        { "alike, beat not a number (bar and barBeat count)", everything (376, notANumber, 1.0, 125.0, 4), 0.0, 1.0, 125.0,
          4.0, 376, 4 },
        { "beat unit as a float", unitAsFloat, 0.5, 1.0, 120.0, 4.0, 384, 8 },
        { "laid out alike once more", everything (416, 0.75, 1.0, 120.0, 4), 0.75, 1.0, 120.0, 4.0, 416, 4 },
        { "frame as a double", frameAsDouble, 1.0, 1.0, 120.0, 4.0, 448, 4 },
        { "frame as a double again", frameAsDoubleAgain, 1.0, 1.0, 120.0, 4.0, 449, 4 },
        { "a beat given twice", twice, 7.0, 1.0, 120.0, 4.0, 512, 4 },
        { "given twice, other values", twiceSwapped, 3.5, 1.0, 120.0, 4.0, 512, 4 },
        { "many properties", many, 9.0, 1.0, 100.0, 4.0, 1024, 4 },
        { "many properties again", manyAgain, 9.25, 1.0, 100.0, 4.0, 1024, 4 },
        { "bar and barBeat only", barsOnly, 13.5, 1.0, 120.0, 4.0, 2048, 4 },
        { "all again", everything (4096, 20.0, 1.0, 120.0, 4), 20.0, 1.0, 120.0, 4.0, 4096, 4 },
    };

    mirale::Lv2TransportCompleter completer (map.feature, sampleRate);
    for (const auto& block : blocks)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map.feature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), buffer.size() * 8);
        LV2_Atom_Forge_Frame seq, obj;
        lv2_atom_forge_sequence_head (&forge, &seq, 0);
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &obj, 0, map (LV2_TIME__Position));
        for (const auto& p : block.properties)
        {
            lv2_atom_forge_key (&forge, map (p.key));
            switch (p.kind)
            {
                case Kind::float32: lv2_atom_forge_float (&forge, (float) p.value); break;
                case Kind::float64: lv2_atom_forge_double (&forge, p.value); break;
                case Kind::int32: lv2_atom_forge_int (&forge, (int32_t) p.value); break;
                case Kind::int64: lv2_atom_forge_long (&forge, (int64_t) p.value); break;
            }
        }
        lv2_atom_forge_pop (&forge, &obj);
        lv2_atom_forge_pop (&forge, &seq);

        completer.process (reinterpret_cast<const LV2_Atom_Sequence*> (buffer.data()), 128, false);
        const auto& start = completer.lastBlockStart();
        ASSERT_TRUE (start.known) << block.name;
        EXPECT_EQ (start.beat, block.beat) << block.name;
        EXPECT_EQ (start.frame, block.frame) << block.name;
        EXPECT_EQ (start.speed, block.speed) << block.name;
        EXPECT_EQ (start.beatsPerMinute, block.bpm) << block.name;
        EXPECT_EQ (start.beatsPerBar, block.beatsPerBar) << block.name;
        EXPECT_EQ (start.beatUnit, block.beatUnit) << block.name;
    }
}

// A speed or tempo beyond a float's range (a host may send them as doubles)
// goes on as the largest float of its sign, so that a transport that rolls
// still rolls; one that is not a number goes on as 0.
TEST (CompleterHandedOn, SpeedsAndTemposBeyondAFloatSaturate)
{
    constexpr float largest = std::numeric_limits<float>::max();
    struct Case
    {
        double value;
        float expected;
    };
    const Case cases[] = {
        { 2.5, 2.5f },          { -1.0, -1.0f },         { 1.0e300, largest },
        { -1.0e300, -largest }, { (double) largest, largest }, { std::numeric_limits<double>::infinity(), largest },
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
    };
    for (const auto& c : cases)
    {
        mirale::Lv2TransportCompleter::Position position;
        position.known = true;
        position.speed = c.value;
        position.beatsPerMinute = c.value;
        const auto rolling = mirale::Lv2TransportCompleter::rolling (position);
        const auto handed = mirale::Lv2TransportCompleter::handedOn (position);
        EXPECT_EQ (rolling.speed, c.expected) << c.value;
        EXPECT_EQ (rolling.beatsPerMinute, c.expected) << c.value;
        EXPECT_EQ (handed.speed, c.expected) << c.value;
        EXPECT_EQ (handed.beatsPerMinute, c.expected) << c.value;
    }
}
