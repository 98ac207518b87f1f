#include "engine/SongTimeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kadro::Playback
{
namespace
{
bool hasSlots (const PreparedSong& song, int section) noexcept
{
    return section >= 0 && section < (int) song.sections.size() && song.sections[(size_t) section].slotCount > 0;
}

int passesOf (const PreparedSection& section) noexcept { return std::max (1, section.passes); }

// std::lround, worked out inline where the value lies well within the range
// of a 64-bit integer (the conversion cuts toward zero, and the part cut off
// is exact); the library's elsewhere.
long roundToLong (double x) noexcept
{
    constexpr double inlineLimit = 4611686018427387904.0; // 2^62
    if (! (std::abs (x) < inlineLimit))
        return std::lround (x);
    const auto whole = (int64_t) x;
    const double rest = x - (double) whole;
    return (long) (rest >= 0.5 ? whole + 1 : rest <= -0.5 ? whole - 1 : whole);
}

// One section on from a cursor at its section's end.
SectionCursor nextOccurrence (const PreparedSong& song, const SectionCursor& occurrence)
{
    auto next = occurrence;
    advanceCursor (song, next, occurrence.start + song.sectionLength (occurrence.current));
    return next;
}
} // namespace

void advanceCursorFromEnd (const PreparedSong& song, SectionCursor& cursor, double x)
{
    const int sectionCount = song.sectionCount;

    while (cursor.current >= 0)
    {
        const double length = song.sectionLength (cursor.current);

        if (! std::isfinite (length) || length <= 0.0 || cursor.start + length > x)
            return;

        // A section that simply repeats skips whole lengths at once.
        if (cursor.queued < 0 && ! cursor.autoAdvance)
        {
            cursor.start += length * std::floor ((x - cursor.start) / length);
            if (cursor.start + length <= x) // rounding
                cursor.start += length;
            cursor.previous = cursor.current;
            cursor.previousStart = cursor.start - length;
            return;
        }

        cursor.previous = cursor.current;
        cursor.previousStart = cursor.start;
        cursor.start += length;

        if (cursor.queued >= 0)
        {
            cursor.current = std::min (cursor.queued, sectionCount - 1);
            cursor.queued = -1;
        }
        else
        {
            cursor.current = (std::min (cursor.current, sectionCount - 1) + 1) % sectionCount;
        }
    }
}

//==============================================================================
SongTimeline::SongTimeline (const PreparedSong& s, const SectionCursor& c) : song (s), cursor (c) {}

SongTimeline::SongTimeline (const PreparedSong& s) : song (s), wholeSong (true) {}

Segment SongTimeline::slotSegment (const SectionCursor& occurrence, int before, int pass, int slot) const
{
    const auto& section = song.sections[(size_t) occurrence.current];

    double offset = pass * section.passBeats;
    for (int j = 0; j < slot; ++j)
        offset += song.slots[(size_t) (section.firstSlot + j)].beats;

    Segment segment;
    segment.cursor = occurrence;
    segment.slot = slot;
    segment.pass = pass;
    segment.offset = offset;
    segment.start = occurrence.start + offset;
    segment.end = occurrence.start + (offset + song.slots[(size_t) (section.firstSlot + slot)].beats);
    segment.before = before;
    return segment;
}

Segment SongTimeline::inOccurrence (const SectionCursor& occurrence, int before, double x) const
{
    Segment segment;

    if (! hasSlots (song, occurrence.current))
    {
        segment.cursor = occurrence;
        segment.start = occurrence.start;
        segment.end = occurrence.start + song.sectionLength (occurrence.current);
        segment.before = before;
    }
    else
    {
        // The position within the section and within its chain's pass, as
        // fmod gives them (exactly).
        const auto& section = song.sections[(size_t) occurrence.current];
        double position = x - occurrence.start;
        if (! (position >= 0.0 && position < section.lengthBeats))
        {
            position = std::fmod (position, section.lengthBeats);
            if (position < 0.0)
                position += section.lengthBeats;
        }
        double rest = position < section.passBeats ? position : std::fmod (position, section.passBeats);
        const int pass = std::clamp ((int) roundToLong ((position - rest) / section.passBeats), 0, passesOf (section) - 1);

        int slot = section.slotCount - 1;
        for (int j = 0; j < section.slotCount; ++j)
        {
            const double beats = song.slots[(size_t) (section.firstSlot + j)].beats;
            if (rest < beats)
            {
                slot = j;
                break;
            }
            rest -= beats;
        }
        segment = slotSegment (occurrence, before, pass, slot);
    }

    // What played before the cursor's section ends where that section began.
    if (before > 0)
        segment.end = std::min (segment.end, cursor.start);

    return segment;
}

Segment SongTimeline::firstOf (const SectionCursor& occurrence, int before) const
{
    return inOccurrence (occurrence, before, occurrence.start);
}

Segment SongTimeline::at (double x) const
{
    if (wholeSong)
    {
        const double length = song.songLength;
        double position = x >= 0.0 && x < length ? x : std::fmod (x, length);
        if (position < 0.0)
            position += length;

        const auto& sections = song.sections;
        double start = 0.0;
        size_t chosen = sections.size() - 1; // rounding: the last section
        for (size_t i = 0; i < sections.size(); ++i)
        {
            if (start + sections[i].lengthBeats > position)
            {
                chosen = i;
                break;
            }
            if (i + 1 < sections.size())
                start += sections[i].lengthBeats;
        }

        SectionCursor occurrence;
        occurrence.current = (int) chosen;
        occurrence.start = x - position + start;
        occurrence.autoAdvance = true;
        return inOccurrence (occurrence, 0, x);
    }

    if (cursor.current < 0)
    {
        Segment nothing;
        nothing.cursor = cursor;
        nothing.start = -HUGE_VAL;
        nothing.end = HUGE_VAL;
        return nothing;
    }

    if (x >= cursor.start)
    {
        if (cursor.start + song.sectionLength (cursor.current) > x)
            return inOccurrence (cursor, 0, x);

        auto occurrence = cursor;
        advanceCursor (song, occurrence, x);
        return inOccurrence (occurrence, 0, x);
    }

    // Before the cursor's section: the section that played before it, when
    // it took over in the same stretch of playback; otherwise the same
    // section, as it would have played from the song's start.
    if (cursor.previous >= 0 && x >= cursor.previousStart)
    {
        SectionCursor previous;
        previous.current = cursor.previous;
        previous.start = cursor.previousStart;
        previous.autoAdvance = cursor.autoAdvance;
        return inOccurrence (previous, 1, x);
    }

    const double length = song.sectionLength (cursor.current);
    int before = std::max (1, (int) std::ceil ((cursor.start - x) / length));
    while (cursor.start - before * length > x)
        ++before;

    auto occurrence = cursor;
    occurrence.start = cursor.start - before * length;
    occurrence.queued = -1;
    occurrence.previous = -1;
    return inOccurrence (occurrence, before, x);
}

namespace
{
bool sameBits (double a, double b) noexcept { return std::memcmp (&a, &b, sizeof (double)) == 0; }

bool sameCursor (const SectionCursor& a, const SectionCursor& b) noexcept
{
    return a.current == b.current && sameBits (a.start, b.start) && a.queued == b.queued && a.autoAdvance == b.autoAdvance
           && a.previous == b.previous && sameBits (a.previousStart, b.previousStart);
}
} // namespace

bool SongTimeline::holds (const Segment& segment, double x) const noexcept
{
    // at (x) works such a position out from the cursor's own section alone:
    // the slot and pass of the section it lies in, whose start and end do
    // not depend on x.
    if (wholeSong || cursor.current < 0 || segment.before != 0 || ! sameCursor (segment.cursor, cursor))
        return false;
    if (! (x >= cursor.start && cursor.start + song.sectionLength (cursor.current) > x))
        return false;

    // Far inside the segment, the slot and pass worked out from x are the
    // segment's own (their rounding errors are a few units of the last place).
    const double margin = 1.0e-9 * (1.0 + std::abs (x));
    return x >= segment.start + margin && x + margin < segment.end;
}

Segment SongTimeline::after (const Segment& segment) const
{
    const auto& occurrence = segment.cursor;

    // The next slot of the same section.
    if (segment.slot >= 0)
    {
        const auto& section = song.sections[(size_t) occurrence.current];
        int pass = segment.pass, slot = segment.slot + 1;
        if (slot == section.slotCount)
        {
            slot = 0;
            ++pass;
        }

        if (pass < passesOf (section))
        {
            auto next = slotSegment (occurrence, segment.before, pass, slot);
            if (segment.before == 0 || next.start < cursor.start)
            {
                if (segment.before > 0)
                    next.end = std::min (next.end, cursor.start);
                return next;
            }
        }
    }

    if (wholeSong)
    {
        const int count = (int) song.sections.size();
        SectionCursor next;
        next.current = (occurrence.current + 1) % count;
        next.start = occurrence.start + song.sectionLength (occurrence.current);
        next.autoAdvance = true;
        next.previous = occurrence.current;
        next.previousStart = occurrence.start;
        return firstOf (next, 0);
    }

    // Before the cursor's section: on to the occurrence after, and last to
    // the cursor's own.
    if (segment.before > 1)
    {
        auto next = occurrence;
        next.start = cursor.start - (segment.before - 1) * song.sectionLength (cursor.current);
        return firstOf (next, segment.before - 1);
    }

    if (segment.before > 0)
        return firstOf (cursor, 0);

    return firstOf (nextOccurrence (song, occurrence), 0);
}
} // namespace Kadro::Playback
