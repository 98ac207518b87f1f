/*
 * Tests step trigger collection against absolute sample positions. `render` walks one row block by
 * block through `collectRowTriggers`, adds each block's start to the returned offsets and sorts
 * the result, so renders at different block sizes can be compared note for note. On that base the
 * tests check velocity scaling, octave clamping, ratchet spacing and humanize delay, chance and
 * chaos decisions against their hash functions, and trigger merging. The last two tests run
 * `StepTimingCache` and a kept `WalkStart` beside a fresh computation, block after block, and
 * require equal results.
 */
#include "engine/StepTriggers.h"
#include "tests/support/TestBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <tuple>

namespace
{
using namespace Kadro::Playback;
using Kadro::RowData;
using KadroTest::makeRow;

// At 48000 samples per second and 24000 samples per beat, one beat is half a second and one step
// of the sixteenth grid is 6000 samples, the divisor used below to turn a sample back into a step.
constexpr double rate = 48000.0;
constexpr double spb120 = 24000.0; // samples per beat at 120 BPM, speed 1/16

// Fills the note slots in the order given and counts them; a row routed to two notes gives two
// triggers per hit, as in the octave test.
RowRouting routeTo (std::initializer_list<int> notes, int channel = 10)
{
    RowRouting r;
    for (int n : notes)
        r.notes[r.noteCount++] = n;
    r.channel = channel;
    return r;
}

// Beats are samples divided by samples per beat: the block at sample 512 of size 512 at spb120
// spans beats 512/24000 to 1024/24000.
BlockFrame blockAt (int64_t startSample, int numSamples, double spb = spb120)
{
    return { (double) startSample / spb, (double) (startSample + numSamples) / spb, spb, rate, numSamples };
}

// `operator<` orders by sample first, and equality compares the same five fields, so sort and
// `set_symmetric_difference` below treat notes that compare equal as one note.
struct AbsoluteNote
{
    int64_t sample;
    int row, note, velocity, channel;
    bool operator== (const AbsoluteNote& o) const
    {
        return std::tie (sample, row, note, velocity, channel) == std::tie (o.sample, o.row, o.note, o.velocity, o.channel);
    }
    bool operator< (const AbsoluteNote& o) const
    {
        return std::tie (sample, channel, note, velocity, row) < std::tie (o.sample, o.channel, o.note, o.velocity, o.row);
    }
};

void PrintTo (const AbsoluteNote& n, std::ostream* os)
{
    *os << "{" << n.sample << " row " << n.row << " note " << n.note << " vel " << n.velocity << " ch " << n.channel << "}";
}

// Renders [0, totalSamples) in blocks of the given size.
std::vector<AbsoluteNote> render (int row, const RowData& data, const RowRouting& routing, const Controls& controls,
                                  int blockSize, int64_t totalSamples)
{
    std::vector<AbsoluteNote> all;
    std::vector<TriggeredNote> triggers;
    for (int64_t start = 0; start < totalSamples; start += blockSize)
    {
        triggers.clear();
        collectRowTriggers (row, data, routing, blockAt (start, blockSize), controls, triggers);
        // The last block may run past totalSamples; notes beyond it are dropped so renders with
        // different block sizes cover exactly the same span.
        for (const auto& t : triggers)
            if (start + t.sampleOffset < totalSamples)
                all.push_back ({ start + t.sampleOffset, t.row, t.note, t.velocity, t.channel });
    }
    // Sorting removes the order the blocks produced, so two renders compare equal whenever they
    // hold the same notes.
    std::sort (all.begin(), all.end());
    return all;
}

TEST (StepTriggers, HiHatVelocityRoundsHalvesToEven)
{
    // Each expected value equals the input times 0.85 with halves going to the even neighbour: 110
    // gives 93.5 → 94, 50 gives 42.5 → 42, 70 gives 59.5 → 60, 10 gives 8.5 → 8.
    const std::pair<int, int> cases[] { { 110, 94 }, { 50, 42 }, { 127, 108 }, { 70, 60 }, { 1, 1 }, { 10, 8 } };
    for (auto [in, out] : cases)
        EXPECT_EQ (scaleHiHatVelocity (in), out) << in;
}

TEST (StepTriggers, PlainHitsLandOnTheSixteenthGrid)
{
    // "a..x" repeated: hits on steps 0 and 3 of each beat at 120 BPM.
    const auto data = makeRow ("a..xa..xa..xa..x");
    // 95000 samples end just before step 16, so hits fall on steps 0, 3, 4, 7, 8, 11, 12 and 15,
    // eight notes, the last at 15 × 6000 = 90000; 512 does not divide 18000, so hits land inside
    // blocks.
    const auto notes = render (0, data, routeTo ({ 36 }), {}, 512, 95000);
    ASSERT_EQ (notes.size(), 8u);
    EXPECT_EQ (notes[0], (AbsoluteNote { 0, 0, 36, 127, 10 }));
    EXPECT_EQ (notes[1], (AbsoluteNote { 18000, 0, 36, 110, 10 }));
    EXPECT_EQ (notes[2].sample, 24000);
}

TEST (StepTriggers, HiHatRowsAreScaledAndOctaveIsClamped)
{
    Controls up4;
    up4.octaveOffset = 4;
    // Row 4 routed to notes 120 and 42, four octaves up: 42 + 48 = 90, while 120 + 48 = 168 is
    // held at 127; velocity 94 is the 110 of an x scaled as above.
    const auto notes = render (4, makeRow ("x..............."), routeTo ({ 120, 42 }, 1), up4, 1024, 6000);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].note, 90);
    EXPECT_EQ (notes[1].note, 127);
    EXPECT_EQ (notes[0].velocity, 94);
}

TEST (StepTriggers, RatchetSubHitsAreSpacedAndHumanizeDelaysOddOnes)
{
    // A 3 in a step gives three sub-hits across it, 6000 / 3 = 2000 samples apart.
    const auto data = makeRow ("3...............");
    auto plain = render (0, data, routeTo ({ 36 }), {}, 256, 6000);
    ASSERT_EQ (plain.size(), 3u);
    EXPECT_EQ (plain[0].sample, 0);
    EXPECT_EQ (plain[1].sample, 2000);
    EXPECT_EQ (plain[2].sample, 4000);

    Controls human;
    human.humanize = 1.0f;
    auto humanized = render (0, data, routeTo ({ 36 }), human, 256, 6000);
    ASSERT_EQ (humanized.size(), 3u);
    EXPECT_EQ (humanized[1].sample, 2000 + 1500); // trunc(0.75 × 1 × 0.25/3 × 24000)
    // Only the middle sub-hit, index 1, moves; the first and third keep their spacing.
    EXPECT_EQ (humanized[0].sample, 0);
    EXPECT_EQ (humanized[2].sample, 4000);
}

TEST (StepTriggers, FailedChanceEndsTheNoteAtItsStepAndIsDeterministic)
{
    auto data = makeRow ("xxxxxxxxxxxxxxxx");
    for (auto& c : data.chances)
        c = 50;

    // Blocks of 128 and 1000 samples must agree, so a step's decision cannot depend on where a
    // block starts; 8 beats give 32 steps.
    const auto first = render (1, data, routeTo ({ 38 }), {}, 128, 24000 * 8);
    const auto again = render (1, data, routeTo ({ 38 }), {}, 1000, 24000 * 8);
    EXPECT_EQ (first, again);

    int played = 0, failed = 0;
    for (const auto& n : first)
    {
        // Without humanize or drift every trigger lands exactly on a 6000-sample step boundary.
        EXPECT_EQ (n.sample % 6000, 0);
        (n.velocity > 0 ? played : failed)++;
    }
    // A failed step still yields one trigger, with velocity 0, so played and failed together cover
    // all 32 steps.
    EXPECT_EQ (played + failed, 32);
    EXPECT_GT (played, 5);
    EXPECT_GT (failed, 5);

    // The decision of each step is its chance roll.
    for (const auto& n : first)
    {
        // s is the absolute step; `chanceRoll` gets the step within the 16-step row, the absolute
        // step and row 1, and the step plays when the roll is under the chance of 50.
        const auto s = n.sample / 6000;
        EXPECT_EQ (n.velocity > 0, chanceRoll ((int) (s % 16), s, 1) < 50) << "step " << s;
    }
}

TEST (StepTriggers, ChaosTurnsSomeRestsIntoGhostsAndDropsSomeHits)
{
    Controls wild;
    wild.chaos = 1.0f;
    // Forty beats give 160 rest steps; each note that appears must be a ghost of velocity 40 to 69
    // whose step hash, keyed by s / 16 × 100 plus the step within the row, exceeds 0.9.
    const auto rests = render (2, makeRow ("................"), routeTo ({ 43 }), wild, 512, 24000 * 40);
    ASSERT_FALSE (rests.empty());
    for (const auto& n : rests)
    {
        EXPECT_GE (n.velocity, 40);
        EXPECT_LE (n.velocity, 69);
        const int64_t s = n.sample / 6000;
        EXPECT_GT (unitHash ((uint32_t) ((s / 16) * 100 + s % 16), 2, 0xDA743B95u), 0.9f);
    }

    const auto hits = render (2, makeRow ("xxxxxxxxxxxxxxxx"), routeTo ({ 43 }), wild, 512, 24000 * 40);
    // 160 hits without chaos; the bounds require some dropped and most kept.
    EXPECT_LT (hits.size(), 160u);
    EXPECT_GT (hits.size(), 130u);
}

// Humanize and drift move hits across block edges; every hit must still be
// played exactly once, at the same sample, whatever the block size.
TEST (StepTriggers, EveryBlockSizePlaysTheSameNotes)
{
    auto data = makeRow ("a.x[axg]g.3.x.x.4x.xx.");
    data.chances[2] = 60;
    data.chances[9] = 30;

    Controls all;
    all.humanize = 0.8f;
    all.drift = 0.9f;
    all.chaos = 0.5f;

    for (int row : { 0, 4 })
    {
        // 32-sample blocks are the reference; 777 among the other sizes never aligns with steps or
        // beats.
        const auto reference = render (row, data, routeTo ({ 36, 40 }), all, 32, 24000 * 16);
        ASSERT_GT (reference.size(), 40u);
        for (int blockSize : { 64, 256, 1024, 777 })
        {
            const auto other = render (row, data, routeTo ({ 36, 40 }), all, blockSize, 24000 * 16);
            // Both renders are sorted by `operator<`, as `set_symmetric_difference` needs; a note
            // found in only one of them lands here and is printed on failure.
            std::vector<AbsoluteNote> onlyInOne;
            std::set_symmetric_difference (reference.begin(), reference.end(), other.begin(), other.end(),
                                           std::back_inserter (onlyInOne));
            EXPECT_TRUE (onlyInOne.empty()) << "row " << row << ", block " << blockSize << ": "
                                            << ::testing::PrintToString (onlyInOne);
        }
    }
}

TEST (StepTriggers, MergeKeepsTheLoudestOfTheSameNote)
{
    // The note-36 triggers of rows 0 and 1 at the same offset on channel 10 merge into the row-1
    // one at velocity 120; the channel-1 trigger, the earlier velocity-0 one and the note-38 one
    // stay apart, leaving four, the offset-0 trigger first.
    std::vector<TriggeredNote> triggers {
        { 0, 36, 100, 10, 10 }, { 1, 36, 120, 10, 10 }, { 2, 38, 90, 10, 10 },
        { 3, 36, 127, 10, 1 },  { 4, 36, 0, 0, 10 },
    };
    sortAndMergeTriggers (triggers);
    ASSERT_EQ (triggers.size(), 4u);
    EXPECT_EQ (triggers[0].velocity, 0);
    EXPECT_EQ (triggers[1].channel, 1);
    EXPECT_EQ (triggers[2].note, 36);
    EXPECT_EQ (triggers[2].velocity, 120);
    EXPECT_EQ (triggers[2].row, 1);
    EXPECT_EQ (triggers[3].note, 38);
}
} // namespace

// The step timing a block takes over from the one before must be worked out
// again whenever anything it depends on changes: a stale reach would skip or
// double hits after a tempo, sample rate, humanize or drift change.
TEST (StepTriggers, KeptStepTimingFollowsEveryChangeOfItsInputs)
{
    struct Case
    {
        const char* what;
        double spb, sampleRate;
        float humanize, drift;
    };
    // Each case changes one input against the case before, with one repeat that changes nothing
    // and a final return to the first settings.
    const Case cases[] = {
        { "start", spb120, rate, 0.7f, 0.8f },
        { "same again", spb120, rate, 0.7f, 0.8f },
        { "tempo", 12000.0, rate, 0.7f, 0.8f },
        { "sample rate", 12000.0, 96000.0, 0.7f, 0.8f },
        { "humanize", 12000.0, 96000.0, 0.2f, 0.8f },
        { "drift", 12000.0, 96000.0, 0.2f, 0.1f },
        { "humanize off", 12000.0, 96000.0, 0.0f, 0.1f },
        { "both off", 12000.0, 96000.0, 0.0f, 0.0f },
        { "back to the start", spb120, rate, 0.7f, 0.8f },
    };

    // One cache serves every case in turn, so each case checks that it noticed the change just
    // made.
    StepTimingCache cache;
    int64_t start = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BlockFrame frame { (double) start / c.spb, (double) (start + 128) / c.spb, c.spb, c.sampleRate, 128 };
        Controls controls;
        controls.humanize = c.humanize;
        controls.drift = c.drift;
        start += 128;

        const auto expected = blockSteps (frame, controls);
        const auto kept = blockSteps (frame, cache.get (frame, controls));
        EXPECT_EQ (kept.first, expected.first);
        EXPECT_EQ (kept.end, expected.end);
        EXPECT_EQ (kept.drift, expected.drift);
        EXPECT_EQ (kept.oddDelay, expected.oddDelay);
        EXPECT_EQ (kept.latestRatchet, expected.latestRatchet);
        const auto reach = timingReach (frame, controls);
        EXPECT_EQ (cache.get (frame, controls).reach.before, reach.before);
        EXPECT_EQ (cache.get (frame, controls).reach.after, reach.after);
    }
}

namespace
{
using Walk = std::vector<std::vector<TriggeredNote>>;

bool sameTriggers (const std::vector<TriggeredNote>& a, const std::vector<TriggeredNote>& b)
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const TriggeredNote& x, const TriggeredNote& y)
                          { return std::tie (x.row, x.note, x.velocity, x.sampleOffset, x.channel)
                                   == std::tie (y.row, y.note, y.velocity, y.sampleOffset, y.channel); });
}
} // namespace

TEST (StepTriggers, AKeptWalkStartPlaysWhatAFreshWalkPlays)
{
    // Rows of different lengths (so that their steps and passes differ at
    // the same step number), ratchets, chances and every control on; a kept
    // start must follow the rows, their routing, the first step and the key.
    auto bass = makeRow ("a.x[axg]g.3.x.x.4x.xx.");
    bass.chances[2] = 60;
    const auto hats = makeRow ("xxxxxxxxxxxx");
    const auto snare = makeRow ("....x..[xx]....x.9.x");
    const auto other = makeRow ("x..x..x.");
    const auto routeA = routeTo ({ 36 }), routeB = routeTo ({ 42, 44 }, 2), routeC = routeTo ({ 38 });
    const auto bassFlags = rowStepFlags (bass), hatFlags = rowStepFlags (hats), snareFlags = rowStepFlags (snare),
               otherFlags = rowStepFlags (other);

    // Six row slots with nullptr for empty ones; data, flags and routing are filled in parallel,
    // one entry per row.
    BlockRows first;
    first.data = { &bass, nullptr, &snare, nullptr, &hats, nullptr };
    first.flags = { &bassFlags, nullptr, &snareFlags, nullptr, &hatFlags, nullptr };
    first.routing = { &routeA, nullptr, &routeC, nullptr, &routeB, nullptr };
    auto second = first; // another pattern on one row
    second.data[2] = &other;
    second.flags[2] = &otherFlags;
    auto third = first; // another routing on one row
    third.routing[4] = &routeA;
    // Every 400 blocks the walk moves along this list, first, second, first again, then third, so
    // a pattern change and a routing change both happen mid-walk.
    const BlockRows* sets[] = { &first, &second, &first, &third };

    Controls controls;
    controls.humanize = 0.7f;
    controls.drift = 0.8f;
    controls.chaos = 0.6f;

    static constexpr int sizes[] = { 128, 1, 37, 256, 64, 511, 3 };
    WalkStart kept;
    std::vector<TriggeredNote> fresh, withKept;
    int64_t start = 0;
    int notes = 0;
    for (int block = 0; block < 3000; ++block)
    {
        const int size = sizes[block % 7];
        const auto& rows = *sets[(block / 400) % 4];
        // Blocks 0 to 1199 use key 1, 1200 to 2399 key 2, and 2400 to 2999 key 3.
        const uint64_t key = 1 + (uint64_t) (block / 1200); // the data behind the rows changes now and then
        const auto frame = blockAt (start, size, 12000.0);
        const auto steps = blockSteps (frame, controls);

        fresh.clear();
        withKept.clear();
        collectTriggers (rows, frame, controls, steps, fresh);
        // The same block is collected twice, once afresh and once through kept, which carries over
        // from block to block; the two must match every time.
        collectTriggers (rows, frame, controls, steps, withKept, &kept, key);
        ASSERT_TRUE (sameTriggers (fresh, withKept)) << "block " << block << " at sample " << start;

        notes += (int) fresh.size();
        start += size;
    }
    EXPECT_GT (notes, 200);

    // A walk that starts elsewhere than the kept one (a locate back) starts
    // afresh.
    const auto frame = blockAt (5000, 128, 12000.0);
    fresh.clear();
    withKept.clear();
    collectTriggers (first, frame, controls, blockSteps (frame, controls), fresh);
    collectTriggers (first, frame, controls, blockSteps (frame, controls), withKept, &kept, 3);
    EXPECT_TRUE (sameTriggers (fresh, withKept));
}
