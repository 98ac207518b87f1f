#pragma once

#include "engine/PreparedSong.h"

#include <cmath>

// The song laid out in host beats, as block playback walks it: which section
// and chain slot play at a host position, and where the next section or slot
// boundary lies. A block that a boundary falls into plays the steps before
// it from the old section and slot and the steps from it on from the new.
namespace Kadro::Playback
{
// Where a fixed section (or the Auto-Advance flag's walk) stands, and how it
// goes on: the section playing since `start`, the one queued to follow at its
// end, whether the next section follows (autoAdvance), and the section that
// played before it when it took over in the same stretch of playback.
struct SectionCursor
{
    int current = -1;          // may lie beyond the stored sections (4 beats, no patterns)
    double start = 0.0;        // host beat where it began, its repeats included
    int queued = -1;
    bool autoAdvance = false;
    int previous = -1;         // -1: nothing known before `start`
    double previousStart = 0.0;
};

// Moves the cursor to the section that plays at host beat x (at or after its
// start): at each section end a queued section takes over, else with
// autoAdvance the next one (wrapping), else the same one plays again.
// (advanceCursorFromEnd does the work once the cursor's section may have
// ended by x.)
void advanceCursorFromEnd (const PreparedSong& song, SectionCursor& cursor, double x);

inline void advanceCursor (const PreparedSong& song, SectionCursor& cursor, double x)
{
    // Most blocks lie inside the cursor's section: nothing moves.
    if (cursor.current < 0)
        return;
    const double length = song.sectionLength (cursor.current);
    if (! std::isfinite (length) || length <= 0.0 || cursor.start + length > x)
        return;
    advanceCursorFromEnd (song, cursor, x);
}

// One stretch of the timeline that one chain slot (or, for a section without
// patterns, the whole section) plays.
struct Segment
{
    SectionCursor cursor;   // the section playing, as the cursor stands during it
    int slot = -1;          // -1: the section has no patterns
    int pass = 0;           // pass of the section's chain within its repeats
    double offset = 0.0;    // beats from the section's start to the segment's start
    double start = 0.0;     // host beats
    double end = 0.0;
    int before = 0;         // > 0: a section occurrence before the timeline's cursor
};

class SongTimeline
{
public:
    // A fixed section and how it goes on, from the cursor of the block's start.
    SongTimeline (const PreparedSong& song, const SectionCursor& cursor);

    // Auto-Advance: every position of the song follows from the host
    // position alone (the song repeats every songLength beats).
    explicit SongTimeline (const PreparedSong& song);

    // The segment that holds host beat x.
    Segment at (double x) const;

    // The segment after this one.
    Segment after (const Segment& segment) const;

    // Whether at (x) gives `segment` as it stands, known without working it
    // out again: the segment is one of this timeline's own section (as at()
    // gives them) and x lies inside it, further from its ends than rounding
    // could move a position. False says nothing either way.
    bool holds (const Segment& segment, double x) const noexcept;

private:
    Segment inOccurrence (const SectionCursor& occurrence, int before, double x) const;
    Segment firstOf (const SectionCursor& occurrence, int before) const;
    Segment slotSegment (const SectionCursor& occurrence, int before, int pass, int slot) const;

    const PreparedSong& song;
    SectionCursor cursor;
    bool wholeSong = false;
};
} // namespace Kadro::Playback
