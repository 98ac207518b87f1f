// A host may fill time:beat and time:barBeat in a convention of its own:
// Qtractor 0.9 sends, once per beat in the first block after it, the beat
// within the bar counted from 1 as time:beat and the beats before the bar as
// time:barBeat, while its frame, speed, bar, tempo and meter are right. The
// completer must then keep the song position from the frame (counting on
// between positions, anew where the frame jumps), and still read every
// position that follows LV2 as it stands.

#include "pluginkit/lv2/Lv2TransportCompleter.h"

#include "support/TestUridMap.h"

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/time/time.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// One time:Position as a host sends it; absent fields stay out.
struct Sent
{
    int64_t frame = 0;
    float speed = 1.0f;
    std::optional<int64_t> bar;
    std::optional<float> barBeat;
    std::optional<double> beat;
    float bpm = 120.0f;
    float beatsPerBar = 4.0f;
    uint32_t offset = 0;      // the event's time in the block
    bool beatAsFloat = false; // time:beat as an atom:Float instead of an atom:Double
};

// What Qtractor 0.9 sends at `frame` where the song is at `songBeat`: the bar
// from 0, the beat within it from 1, the beats before the bar.
Sent qtractor (int64_t frame, float speed, double songBeat, float bpm = 120.0f, float beatsPerBar = 4.0f)
{
    const auto bar = (int64_t) std::floor (songBeat / beatsPerBar);
    const double beatInBar = std::floor (songBeat) - (double) bar * beatsPerBar;
    return { frame, speed, bar, (float) (bar * beatsPerBar), beatInBar + 1.0, bpm, beatsPerBar };
}

// A host following LV2: the running beat, and the beat within the bar.
Sent lv2 (int64_t frame, int64_t bar, float barBeat, double beat, float beatsPerBar = 4.0f)
{
    return { frame, 1.0f, bar, barBeat, beat, 120.0f, beatsPerBar };
}

class BeatFieldsTest : public ::testing::Test
{
protected:
    KadroTest::UridMap map;
    std::vector<uint64_t> buffer = std::vector<uint64_t> (1024);
    std::optional<mirale::Lv2TransportCompleter> completer;

    void SetUp() override { restart(); }
    void restart() { completer.emplace (map.feature, sampleRate); }

    // Runs one block with the position (or none) and returns the position
    // the completer worked out for the block's start.
    const mirale::Lv2TransportCompleter::Position& runBlock (const std::optional<Sent>& sent, uint32_t frames)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map.feature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.data()), buffer.size() * 8);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        if (sent)
        {
            const auto& p = *sent;
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, p.offset);
            lv2_atom_forge_object (&forge, &object, 0, map (LV2_TIME__Position));
            lv2_atom_forge_key (&forge, map (LV2_TIME__frame));
            lv2_atom_forge_long (&forge, p.frame);
            lv2_atom_forge_key (&forge, map (LV2_TIME__speed));
            lv2_atom_forge_float (&forge, p.speed);
            if (p.bar) { lv2_atom_forge_key (&forge, map (LV2_TIME__bar)); lv2_atom_forge_long (&forge, *p.bar); }
            if (p.barBeat) { lv2_atom_forge_key (&forge, map (LV2_TIME__barBeat)); lv2_atom_forge_float (&forge, *p.barBeat); }
            if (p.beat)
            {
                lv2_atom_forge_key (&forge, map (LV2_TIME__beat));
                if (p.beatAsFloat)
                    lv2_atom_forge_float (&forge, (float) *p.beat);
                else
                    lv2_atom_forge_double (&forge, *p.beat);
            }
            lv2_atom_forge_key (&forge, map (LV2_TIME__beatUnit));
            lv2_atom_forge_int (&forge, 4);
            lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerBar));
            lv2_atom_forge_float (&forge, p.beatsPerBar);
            lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerMinute));
            lv2_atom_forge_float (&forge, p.bpm);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        completer->process (reinterpret_cast<const LV2_Atom_Sequence*> (buffer.data()), frames, false);
        return completer->lastBlockStart();
    }
};

// The positions Qtractor 0.9.31 sent, as recorded at 48 kHz, 256-frame
// blocks, 120 BPM, 4/4: frame, speed, bar, beat, barBeat.
struct Recorded
{
    int64_t frame;
    float speed;
    int64_t bar;
    double beat;
    float barBeat;
};

const Recorded recordedRoll[] = {
    { 0, 1, 0, 1, 0 },       { 24064, 1, 0, 2, 0 },   { 48128, 1, 0, 3, 0 },   { 72192, 1, 0, 4, 0 },
    { 96000, 1, 1, 1, 4 },   { 120064, 1, 1, 2, 4 },  { 144128, 1, 1, 3, 4 },  { 168192, 1, 1, 4, 4 },
    { 192000, 1, 2, 1, 8 },  { 216064, 1, 2, 2, 8 },  { 240128, 1, 2, 3, 8 },  { 264192, 1, 2, 4, 8 },
    { 288000, 1, 3, 1, 12 }, { 312064, 1, 3, 2, 12 }, { 336128, 1, 3, 3, 12 }, { 360192, 1, 3, 4, 12 },
    { 384000, 1, 4, 1, 16 }, { 408064, 1, 4, 2, 16 }, { 432128, 1, 4, 3, 16 },
};
// In another run: stopped at frame 0, then located to bar 29 while stopped.
const Recorded recordedStopAndLocate[] = { { 0, 0, 0, 1, 0 }, { 2707968, 0, 28, 1, 112 } };

Sent sentAsRecorded (const Recorded& r) { return { r.frame, r.speed, r.bar, r.barBeat, r.beat }; }

// Every block of the recorded roll starts where a host following LV2 would
// put it (frame / 24000 beats), and so does the stop, the locate while
// stopped and the start that follow.
TEST_F (BeatFieldsTest, QtractorsRecordedPositionsGiveTheFramesBeat)
{
    // The helper the other tests use sends what Qtractor sent.
    for (const auto& r : recordedRoll)
    {
        const auto made = qtractor (r.frame, r.speed, (double) r.frame / 24000.0);
        EXPECT_EQ (*made.bar, r.bar) << r.frame;
        EXPECT_EQ (*made.beat, r.beat) << r.frame;
        EXPECT_EQ (*made.barBeat, r.barBeat) << r.frame;
    }

    size_t next = 0;
    for (int64_t frame = 0; frame <= 440000; frame += 256)
    {
        std::optional<Sent> sent;
        if (next < std::size (recordedRoll) && recordedRoll[next].frame == frame)
            sent = sentAsRecorded (recordedRoll[next++]);
        const auto& start = runBlock (sent, 256);
        ASSERT_NEAR (start.beat, (double) frame / 24000.0, 1e-9) << "block at frame " << frame;
        EXPECT_EQ (start.frame, frame);
    }
    EXPECT_EQ (next, std::size (recordedRoll));

    // Stopped at frame 0, located while stopped, then started: it rolls on
    // from the located frame, with Qtractor's next position once per beat.
    restart();
    EXPECT_EQ (runBlock (sentAsRecorded (recordedStopAndLocate[0]), 256).beat, 0.0);
    EXPECT_EQ (runBlock (std::nullopt, 256).beat, 0.0);
    constexpr int64_t located = 2707968;
    EXPECT_NEAR (runBlock (sentAsRecorded (recordedStopAndLocate[1]), 256).beat, located / 24000.0, 1e-9);
    EXPECT_NEAR (runBlock (std::nullopt, 256).beat, located / 24000.0, 1e-9);
    EXPECT_EQ (runBlock (std::nullopt, 256).speed, 0.0);
    for (int64_t frame = located; frame < located + 48000; frame += 256)
    {
        const double songBeat = (double) frame / 24000.0;
        std::optional<Sent> sent;
        if (frame == located || std::floor (songBeat) > std::floor ((double) (frame - 256) / 24000.0))
            sent = qtractor (frame, 1.0f, songBeat);
        const auto& start = runBlock (sent, 256);
        ASSERT_NEAR (start.beat, songBeat, 1e-9) << "block at frame " << frame;
        EXPECT_EQ (start.speed, 1.0);
    }
}

// Each case runs blocks of 1,024 frames at 48 kHz: a block may carry a
// position (or none) and has silent blocks before it; the beat the completer
// works out for the block's start is checked.
TEST_F (BeatFieldsTest, BeatFieldsAreUsedExactlyWhereTheyCanBeTrue)
{
    struct Block
    {
        int silentBefore;
        std::optional<Sent> sent;
        double beat;
    };
    struct Case
    {
        const char* name;
        std::vector<Block> blocks;
    };

    const auto at = [] (Sent s, uint32_t offset)
    {
        s.offset = offset;
        return s;
    };
    const auto asFloat = [] (Sent s)
    {
        s.beatAsFloat = true;
        return s;
    };
    constexpr double perBlock120 = 1024.0 / 24000.0;

    const Case cases[] = {
        // Hosts following LV2: time:beat stands, wherever the frame is.
        { "LV2, the song's start", { { 0, lv2 (0, 0, 0.0f, 0.0), 0.0 }, { 0, std::nullopt, perBlock120 } } },
        { "LV2, barBeat a hair past the bar's end through rounding",
          { { 0, lv2 (5000, 2, 4.0004f, 12.0004), 12.0004 } } },
        { "LV2, rounding past the bar's end after a meter change",
          { { 0, lv2 (5000, 3, 3.0004f, 13.0004, 3.0f), 13.0004 } } },
        { "LV2, 4/4 after four bars of 3/4 (beat below bar x beatsPerBar)",
          { { 0, lv2 (5000, 4, 1.0f, 13.0), 13.0 } } },
        { "LV2, before the song's start", { { 0, lv2 (5000, -1, 2.0f, -2.0), -2.0 } } },
        { "LV2, beat sent as a float", { { 0, asFloat (lv2 (5000, 1, 1.5f, 5.5)), 5.5 } } },
        { "the running beat with bar and barBeat left at 0, near the frame's",
          { { 0, lv2 (14400, 0, 0.0f, 1.0), 1.0 } } },

        // Qtractor's convention: the frame's beat, counting on.
        { "Qtractor's first bar (whole beats with barBeat 0)",
          { { 0, qtractor (0, 1, 0.0), 0.0 },
            { 23, qtractor (24576, 1, 1.024), 1.024 },
            { 22, qtractor (48128, 1, 48128 / 24000.0), 48128 / 24000.0 } } },
        { "Qtractor, first heard on beat 4 of bar 1 (barBeat equal to beatsPerBar)",
          { { 0, qtractor (168960, 1, 7.04), 7.04 }, { 0, std::nullopt, 7.04 + perBlock120 } } },
        { "Qtractor, beat sent as a float", { { 0, asFloat (qtractor (96256, 1, 96256 / 24000.0)), 96256 / 24000.0 } } },
        { "Qtractor, positions inside the block",
          { { 0, qtractor (0, 1, 0.0), 0.0 },
            { 0, at (qtractor (1124, 1, 1124 / 24000.0), 100), perBlock120 },
            { 0, std::nullopt, 2 * perBlock120 },
            // a locate to beat 10 at frame 300 of the block
            { 0, at (qtractor (240000, 1, 10.0), 300), 3 * perBlock120 },
            { 0, std::nullopt, 10.0 + 724.0 / 24000.0 } } },
        { "Qtractor, a locate forward while rolling",
          { { 0, qtractor (0, 1, 0.0), 0.0 }, { 3, qtractor (1000000, 1, 1000000 / 24000.0), 1000000 / 24000.0 } } },
        { "Qtractor, a locate while stopped into bar 0 after its convention showed",
          { { 0, qtractor (0, 0, 0.0), 0.0 }, { 0, qtractor (21600, 0, 0.9), 0.9 }, { 0, qtractor (21600, 1, 0.9), 0.9 },
            { 0, std::nullopt, 0.9 + perBlock120 } } },
        // A tempo change on beat 1, told with the first position after it:
        // the 576 frames since the beat go at the new tempo.
        { "Qtractor, a tempo change told a block late",
          { { 0, qtractor (0, 1, 0.0), 0.0 },
            { 23, qtractor (24576, 1, 1.018, 90.0f), 1.0 + 576.0 / 32000.0 },
            { 0, std::nullopt, 1.0 + 1600.0 / 32000.0 } } },
        // 120 BPM to beat 4, then 60: a loop back to beat 6 lies two beats
        // from where the frame puts it at 60 BPM from the start.
        { "Qtractor, a loop after a tempo change",
          { { 0, qtractor (0, 1, 0.0), 0.0 },
            { 93, qtractor (96256, 1, 4.005, 60.0f), 4.0 + 256.0 / 48000.0 },
            { 20, qtractor (192000, 1, 6.0, 60.0f), 6.0 },
            { 0, std::nullopt, 6.0 + 1024.0 / 48000.0 } } },
        // 120 BPM to beat 4, then 140: back to the start.
        { "Qtractor, back to the start after a tempo change",
          { { 0, qtractor (0, 1, 0.0), 0.0 },
            { 93, qtractor (96256, 1, 4.0125, 140.0f), 4.0 + 256.0 / 48000.0 * 140.0 / 60.0 },
            { 160, qtractor (0, 1, 0.0), 0.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restart();
        int index = 0;
        for (const auto& block : c.blocks)
        {
            for (int i = 0; i < block.silentBefore; ++i)
                runBlock (std::nullopt, 1024);
            EXPECT_NEAR (runBlock (block.sent, 1024).beat, block.beat, 1e-9) << "block " << index++;
        }
    }
}
} // namespace
