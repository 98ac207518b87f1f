#pragma once

#include "engine/StepTriggers.h"
#include "model/Instruments.h"
#include "model/SongMode.h"
#include "model/StepStrings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class PatternEngine;

// The song in the form block playback plays it, prepared off the audio thread
// from the live engine whenever its song, live pattern, note layers or kit
// change: every chain slot's pattern decoded into rows, every row's notes and
// channel resolved against the kit, and the section and slot lengths worked
// out. The audio thread only reads it; it reads no engine and takes no lock.
//
// What the host controls per block (speed, humanize, drift, chaos, mutes, the
// Section parameter) is not in here: the audio thread reads those raw every
// block. Nor are the octave and the kit editor's preview notes, which are
// atomics the audio thread reads every block.
namespace Kadro::Playback
{
// Where each row's hits go, rows in Kadro::Instrument order.
using RouteSet = std::array<RowRouting, numInstruments>;

// One pattern decoded: the rows it has, and the route set they play through.
struct PreparedPattern
{
    std::array<RowData, numInstruments> rows;
    std::array<RowStepFlags, numInstruments> flags {};
    std::array<bool, numInstruments> hasRow {};
    int routeSet = 0;
};

// One chain slot of a section: how long it plays and what.
struct PreparedSlot
{
    double beats = 4.0;   // one pass of the chain gives it 4 beats per pass count
    int pattern = 0;      // index into PreparedSong::patterns
};

// One stored section of the song.
struct PreparedSection
{
    double lengthBeats = 4.0;  // the whole section, its repeats included
    double passBeats = 4.0;    // one pass through its chain
    int firstSlot = 0;         // index into PreparedSong::slots
    int slotCount = 0;         // 0: the section has no patterns (the live pattern plays)
    int passes = 1;            // passes of its chain that its repeats make
};

struct PreparedSong
{
    // Tells prepared songs apart: every song prepared gets a new number.
    uint64_t serial = 0;

    // The number of sections as the Section parameter counts them (at least
    // 1, also for a project without stored sections).
    int sectionCount = 1;

    // The project's active section, clamped to its sections.
    int activeSectionIndex = 0;

    // The sections as stored, in order (empty for a project without any).
    std::vector<PreparedSection> sections;
    std::vector<PreparedSlot> slots;

    // The slots' patterns, then the live engine's current pattern (livePattern).
    std::vector<PreparedPattern> patterns;
    int livePattern = 0;

    // Route sets: 0 is the live engine's own note layers, 1 the live layers as
    // a chain slot without note lists of its own takes them over, then one
    // per slot pattern that carries note lists.
    std::vector<RouteSet> routeSets;

    // The whole song (the sum of the section lengths), and whether it can be
    // walked: at least one stored section, all lengths positive and finite.
    double songLength = 0.0;
    bool songUsable = false;

    // The length of a section: 4 beats for an index beyond the stored ones.
    double sectionLength (int index) const noexcept
    {
        if (index < 0 || index >= (int) sections.size())
            return SongMode::beatsPerPatternPass;
        return sections[(size_t) index].lengthBeats;
    }

    const PreparedPattern& pattern (int index) const noexcept { return patterns[(size_t) index]; }
    const RouteSet& routes (const PreparedPattern& p) const noexcept { return routeSets[(size_t) p.routeSet]; }
};

// Prepares the song from the live engine: copies what it needs under the
// engine's lock, then decodes after releasing it. Call it on the thread that
// changed the engine (never the audio thread; never with the lock held).
std::unique_ptr<PreparedSong> prepareSong (const PatternEngine& live);
} // namespace Kadro::Playback
