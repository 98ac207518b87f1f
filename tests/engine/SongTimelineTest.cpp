// The song's timeline as block playback walks it: a segment a block takes
// over from the block before is the one it would have found itself.

#include "engine/SongTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace Kadro::Playback;

// Section 0: a chain of three slots of uneven lengths played three times;
// section 1: no patterns.
PreparedSong unevenSong()
{
    PreparedSong song;
    song.serial = 1;
    song.sectionCount = 2;
    song.slots = { { 4.0, 0 }, { 2.75, 0 }, { 5.25, 0 } };
    PreparedSection chained;
    chained.passBeats = 12.0;
    chained.passes = 3;
    chained.lengthBeats = 36.0;
    chained.slotCount = 3;
    PreparedSection empty;
    empty.firstSlot = 3;
    song.sections = { chained, empty };
    song.songLength = 40.0;
    song.songUsable = true;
    return song;
}

bool sameSegment (const Segment& a, const Segment& b)
{
    return a.slot == b.slot && a.pass == b.pass && a.before == b.before && a.offset == b.offset && a.start == b.start
           && a.end == b.end && a.cursor.current == b.cursor.current && a.cursor.start == b.cursor.start
           && a.cursor.previous == b.cursor.previous && a.cursor.previousStart == b.cursor.previousStart;
}

// Positions near every slot boundary of the cursor's section (a few units of
// the last place, and the rounding margin's size, either side) and between.
std::vector<double> probes (double sectionStart)
{
    std::vector<double> xs;
    for (double boundary : { 0.0, 4.0, 6.75, 12.0, 16.0, 18.75, 24.0, 28.0, 30.75, 36.0 })
    {
        const double at = sectionStart + boundary;
        for (double away : { 0.0, 1.0e-12, 1.0e-9, 3.0e-8, 1.0e-6, 0.01, 0.5 })
        {
            xs.push_back (at + away);
            xs.push_back (at - away);
        }
        double x = at;
        for (int i = 0; i < 4; ++i)
            xs.push_back (x = std::nextafter (x, HUGE_VAL));
        x = at;
        for (int i = 0; i < 4; ++i)
            xs.push_back (x = std::nextafter (x, -HUGE_VAL));
    }
    return xs;
}
} // namespace

TEST (SongTimeline, ASegmentHeldAtAPositionIsTheOneFoundThere)
{
    const auto song = unevenSong();

    // Sections started at awkward host beats, far out too.
    for (double start : { 0.0, 10.3, 1.0e6 + 1.0 / 3.0 })
    {
        SectionCursor cursor;
        cursor.current = 0;
        cursor.start = start;
        const SongTimeline timeline (song, cursor);

        int held = 0;
        for (double from : probes (start))
        {
            const auto segment = timeline.at (from);
            for (double x : probes (start))
            {
                if (! timeline.holds (segment, x))
                    continue;
                ++held;
                EXPECT_TRUE (sameSegment (timeline.at (x), segment)) << "start " << start << ", x " << x << ", from " << from;
            }
        }
        EXPECT_GT (held, 500) << "start " << start;

        // Deep inside a slot it holds; outside the cursor's section, never.
        const auto middle = timeline.at (start + 5.0);
        EXPECT_TRUE (timeline.holds (middle, start + 5.5));
        EXPECT_FALSE (timeline.holds (middle, start + 36.0 + 5.5));
        EXPECT_FALSE (timeline.holds (timeline.at (start - 2.0), start - 2.0));
    }

    // The Auto-Advance timeline works every position out anew.
    const SongTimeline wholeSong (song);
    EXPECT_FALSE (wholeSong.holds (wholeSong.at (5.0), 5.5));

    // A segment of another cursor (the section moved on) is not taken over.
    SectionCursor cursor;
    cursor.current = 0;
    const SongTimeline first (song, cursor);
    cursor.start = 36.0;
    const SongTimeline next (song, cursor);
    EXPECT_FALSE (next.holds (first.at (5.0), 36.0 + 5.0));
}
