#pragma once

#include "model/Instruments.h"
#include "model/Limits.h"
#include "model/StepStrings.h"

#include <array>
#include <cmath>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

// Turning one drum row into the notes due in one audio block.
//
// Every decision (chance, chaos, humanize, drift) comes from integer hashes of
// the row, the step and the pass, never from a random generator, so a song
// position always plays the same way whatever the host's block size.
namespace Kadro::Playback
{
// One note due in this block. Velocity 0 only ends a held note of this
// channel and note (a step whose chance failed).
struct TriggeredNote
{
    int row = 0;
    int note = 0;
    int velocity = 0;
    int sampleOffset = 0;
    int channel = 1;
};

// Order of the block's triggers: sample offset, then channel, then note.
bool triggeredNoteLess (const TriggeredNote& a, const TriggeredNote& b) noexcept;

// The block in scaled beats (host beats times the speed multiplier).
struct BlockFrame
{
    double start = 0.0;       // scaled beat at the block's first sample
    double end = 0.0;         // scaled beat just after its last sample
    double samplesPerBeat = 0.0;
    double sampleRate = 48000.0;
    int numSamples = 0;
};

// Host controls as the block reads them (0 to 1 each).
struct Controls
{
    float humanize = 0.0f;
    float drift = 0.0f;
    float chaos = 0.0f;
    int octaveOffset = 0;
};

// Where a row's hits go: its MIDI notes (before the octave shift) and channel.
struct RowRouting
{
    static constexpr int maxNotes = Kadro::Limits::noteCount;
    int notes[maxNotes] {};
    int noteCount = 0;
    int channel = 1;
};

uint32_t mix32 (uint32_t x) noexcept;

// A number in [0, 1) from the hash of (a, row, salt).
float unitHash (uint32_t a, int row, uint32_t salt) noexcept;

// The chance roll 0-99 of a row's step at absolute step number s.
int chanceRoll (int step, int64_t absoluteStep, int row) noexcept;

// round(0.85 × velocity) with ties to even, clamped to 1-127: the hi-hat
// level, computed exactly so that 110 gives 94 and 50 gives 42.
int scaleHiHatVelocity (int velocity) noexcept;

// Hits may be moved later by humanize (up to 3/16 of a scaled beat) and
// earlier or later by drift (up to 15 ms). A block therefore also looks at
// steps outside itself, and emits every hit in the block that contains its
// moved time: this far before its start (humanize and drift) and this far
// after its end (drift alone), in scaled beats.
struct TimingReach
{
    double before = 0.0;
    double after = 0.0;
};
TimingReach timingReach (const BlockFrame& frame, const Controls& controls) noexcept;

// The steps (absolute step numbers, on the scaled sixteenth grid) a block
// works out, the same for every row, and how far from its own time a step's
// hits can land (in samples): steps further from the block are skipped
// before any of their decisions is worked out.
struct BlockSteps
{
    int64_t first = 0;          // first step number
    int64_t end = 0;            // one past the last
    double drift = 0.0;         // the most drift moves a hit either way, rounding included
    double oddDelay = 0.0;      // humanize's delay of a plain hit on an odd step
    double latestRatchet = 0.0; // the most a ratchet's sub-hit can lie after its step's time

    // The most triggers `out` may hold: once it holds this many, further
    // triggers are dropped (the caller reserves this much storage up front).
    size_t maxTriggers = std::numeric_limits<size_t>::max();
};
BlockSteps blockSteps (const BlockFrame& frame, const Controls& controls) noexcept;

// What blockSteps and timingReach work out from the tempo, the sample rate,
// humanize and drift alone (not from where the block lies), so that a block
// can take it over from the one before while those stay the same.
struct StepTiming
{
    TimingReach reach;
    double drift = 0.0;
    double oddDelay = 0.0;
    double latestRatchet = 0.0;
};
StepTiming stepTiming (const BlockFrame& frame, const Controls& controls) noexcept;

// blockSteps from the frame's position and its step timing.
BlockSteps blockSteps (const BlockFrame& frame, const StepTiming& timing) noexcept;

// The step timing of the last block, worked out again only when the tempo,
// the sample rate, humanize or drift changed (compared bit for bit).
class StepTimingCache
{
public:
    const StepTiming& get (const BlockFrame& frame, const Controls& controls) noexcept;

private:
    StepTiming timing;
    std::array<uint64_t, 3> key {};
    bool valid = false;
};

// What the trigger walk checks of a row's step before anything else, one bit
// per step (bit i for step i).
struct RowStepFlags
{
    uint32_t hits = 0;     // the step has a velocity
    uint32_t ratchets = 0; // the step has two or more sub-hits
    uint32_t mayFail = 0;  // the step's chance is below 100

    // The same per step as one byte, in the form the walk tests it: which
    // of a block's reaches (stepMayFail: its own time; stepEven, stepOdd:
    // a plain hit of an even or odd step; stepRatchet: a ratchet's sub-hits)
    // can bring its output into the block, and whether it has a velocity.
    enum : uint8_t { stepMayFail = 1, stepEven = 2, stepOdd = 4, stepRatchet = 8, stepHit = 16 };
    std::array<uint8_t, Kadro::Limits::maxSteps> kinds {};
};
RowStepFlags rowStepFlags (const RowData& data) noexcept;

// The rows a block (or a part of it) plays: each row's data, its step flags
// (rowStepFlags of the data) and where its hits go, in row order; a row
// without data or routing plays nothing.
struct BlockRows
{
    std::array<const RowData*, numInstruments> data {};
    std::array<const RowStepFlags*, numInstruments> flags {};
    std::array<const RowRouting*, numInstruments> routing {};
};

// Whether two objects without padding hold the same bytes, compared as
// 64-bit words without a branch for each (the standard comparisons call
// memcmp for a handful of bytes; the block's keys are compared every block).
template <typename T>
bool sameWords (const T& a, const T& b) noexcept
{
    static_assert (sizeof (T) % sizeof (uint64_t) == 0 && std::is_trivially_copyable_v<T>);
    uint64_t differ = 0;
    for (size_t i = 0; i < sizeof (T); i += sizeof (uint64_t))
    {
        uint64_t x, y;
        std::memcpy (&x, reinterpret_cast<const char*> (&a) + i, sizeof (x));
        std::memcpy (&y, reinterpret_cast<const char*> (&b) + i, sizeof (y));
        differ |= x ^ y;
    }
    return differ == 0;
}

// One row at the first step number of a block's walk. (No default values:
// the walk's own cursors are filled in before use, not cleared each block.)
struct RowCursor
{
    int row;
    const RowData* data;
    const RowStepFlags* flags;
    const RowRouting* routing;
    int stepCount;
    int step;     // the row's step at the first step number
    int64_t loop; // the row's pass at the first step number
};

// Where the walk of a block started: its rows, its first step number and
// each playing row's step and pass there. The next block that starts at the
// same step number with the same rows takes it over instead of working it
// out again. `key` is the caller's name for what the rows point into: it
// must change whenever their data or routing may have changed.
struct WalkStart
{
    uint64_t key = 0; // 0: nothing kept
    int64_t first = 0;
    BlockRows rows;
    std::array<RowCursor, numInstruments> cursors {};
    int count = 0;
};

// Appends the rows' triggers for the block to `out`, from the steps in
// `steps` (which the caller may narrow to a part of the block), while it
// holds fewer than steps.maxTriggers. With `start`, the walk's start is
// taken over from it when it fits (same key, rows and first step) and kept
// there otherwise.
void collectTriggers (const BlockRows& rows, const BlockFrame& frame, const Controls& controls, const BlockSteps& steps,
                      std::vector<TriggeredNote>& out, WalkStart* start = nullptr, uint64_t key = 0);

// One row's triggers over all of the block's steps.
void collectRowTriggers (int row, const RowData& data, const RowRouting& routing, const BlockFrame& frame,
                         const Controls& controls, std::vector<TriggeredNote>& out);

// Nearest integer, ties to even (the default rounding mode): where a beat
// position lands in samples. On x86-64 one conversion instruction rounds in
// the current mode exactly as nearbyint does, without calling the maths
// library (which saves and restores the floating-point environment).
inline int64_t roundEven (double x) noexcept
{
#if defined(__x86_64__) || defined(_M_X64)
    return (int64_t) _mm_cvtsd_si64 (_mm_set_sd (x));
#else
    return (int64_t) std::nearbyint (x);
#endif
}

// Sorts the triggers and merges runs with the same offset, channel and note
// into the one with the highest velocity. Works in place, without allocating.
void sortAndMergeTriggers (std::vector<TriggeredNote>& triggers);
} // namespace Kadro::Playback
