#include "engine/StepTriggers.h"

#include "model/Limits.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kadro::Playback
{
namespace
{
constexpr uint32_t chaosSalt = 0xDA743B95u;
constexpr uint32_t driftTimingSalt = 0xDA53D271u;
constexpr uint32_t ratchetDriftTimingSalt = 0x5BCC6398u;
constexpr uint32_t humanizeVelocitySalt = 0xF1509602u;
constexpr uint32_t driftVelocitySalt = 0xC745F00Bu;

constexpr int rowClosedHat = 4;
constexpr int rowOpenHat = 5;

uint32_t seedFor (uint32_t a, int row, uint32_t salt) noexcept
{
    return (a * 0x85EBCA77u) ^ ((uint32_t) row * 0x9E3779B1u) ^ salt;
}

int64_t floorDiv (int64_t a, int64_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t floorMod (int64_t a, int64_t b) noexcept
{
    const auto m = a % b;
    return m < 0 ? m + b : m;
}

// The velocity rules shared by a plain hit and all sub-hits of its step.
int shapeVelocity (int v, int row, int step, int64_t loop, const Controls& c) noexcept
{
    if (c.humanize > 0.001f)
    {
        const float u = unitHash ((uint32_t) step, row, humanizeVelocitySalt);
        v += (int) std::trunc ((u - 0.5f) * 0.45f * c.humanize * (float) v);
        v = Kadro::Limits::clampNoteOnVelocity (v);
    }

    if (c.drift > 0.001f)
    {
        const float u = unitHash ((uint32_t) (loop * 99 + step), row, driftVelocitySalt);
        v += (int) std::trunc ((u - 0.5f) * 30.0f * c.drift);
        v = Kadro::Limits::clampNoteOnVelocity (v);
    }

    if (row == rowClosedHat || row == rowOpenHat)
        v = scaleHiHatVelocity (v);

    return v;
}

void emit (int row, int velocity, int offset, const RowRouting& routing, const Controls& c, size_t maxTriggers,
           std::vector<TriggeredNote>& out)
{
    for (int k = 0; k < routing.noteCount && out.size() < maxTriggers; ++k)
    {
        const int note = Kadro::Limits::clampNote (routing.notes[k] + 12 * c.octaveOffset);
        out.push_back ({ row, note, velocity, offset, routing.channel });
    }
}
} // namespace

bool triggeredNoteLess (const TriggeredNote& a, const TriggeredNote& b) noexcept
{
    if (a.sampleOffset != b.sampleOffset)
        return a.sampleOffset < b.sampleOffset;
    if (a.channel != b.channel)
        return a.channel < b.channel;
    return a.note < b.note;
}

uint32_t mix32 (uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x045D9F3Bu;
    x ^= x >> 16;
    return x;
}

float unitHash (uint32_t a, int row, uint32_t salt) noexcept
{
    return (float) (mix32 (seedFor (a, row, salt)) % 10000u) / 10000.0f;
}

int chanceRoll (int step, int64_t absoluteStep, int row) noexcept
{
    uint64_t x = (uint64_t) step * 0xD1B54A32D192ED03ull + (uint64_t) absoluteStep
                 + (uint64_t) (row + 1) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return (int) (x % 100u);
}

int scaleHiHatVelocity (int velocity) noexcept
{
    const int scaled = velocity * 85;
    int result = scaled / 100;
    const int remainder = scaled % 100;
    if (remainder > 50 || (remainder == 50 && (result % 2) != 0))
        ++result;
    return Kadro::Limits::clampNoteOnVelocity (result);
}

namespace
{
// The largest shifts, in samples: humanize's delay of an odd plain step (a
// ratchet sub-hit's is smaller), and drift's move either way (the plain
// step's scale of 30 ms; sub-hits use 20).
double humanizeReachSamples (const BlockFrame& frame, const Controls& c) noexcept
{
    return c.humanize > 0.001f ? 0.75 * (double) c.humanize * 0.25 * frame.samplesPerBeat : 0.0;
}

double driftReachSamples (const BlockFrame& frame, const Controls& c) noexcept
{
    return c.drift > 0.001f ? 0.5 * (double) c.drift * 30.0 * frame.sampleRate / 1000.0 : 0.0;
}

// Rounding to whole samples moves a hit by less than one more.
constexpr double roundingSlack = 2.0;
} // namespace

TimingReach timingReach (const BlockFrame& frame, const Controls& controls) noexcept
{
    if (frame.samplesPerBeat <= 0.0)
        return {};

    const double humanize = humanizeReachSamples (frame, controls);
    const double drift = driftReachSamples (frame, controls);
    if (humanize <= 0.0 && drift <= 0.0)
        return {};

    return { (humanize + drift + roundingSlack) / frame.samplesPerBeat, (drift + roundingSlack) / frame.samplesPerBeat };
}

StepTiming stepTiming (const BlockFrame& frame, const Controls& c) noexcept
{
    StepTiming timing;
    timing.reach = timingReach (frame, c);
    timing.drift = driftReachSamples (frame, c) + roundingSlack;
    timing.oddDelay = c.humanize > 0.001f ? std::trunc (0.75 * (double) c.humanize * 0.25 * frame.samplesPerBeat) : 0.0;
    timing.latestRatchet = timing.drift + humanizeReachSamples (frame, c) + 0.25 * frame.samplesPerBeat;
    return timing;
}

BlockSteps blockSteps (const BlockFrame& frame, const StepTiming& timing) noexcept
{
    BlockSteps steps;
    steps.first = (int64_t) std::floor (4.0 * (frame.start - timing.reach.before));
    steps.end = (int64_t) std::ceil (4.0 * (frame.end + timing.reach.after));
    steps.drift = timing.drift;
    steps.oddDelay = timing.oddDelay;
    steps.latestRatchet = timing.latestRatchet;
    return steps;
}

BlockSteps blockSteps (const BlockFrame& frame, const Controls& c) noexcept
{
    return blockSteps (frame, stepTiming (frame, c));
}

const StepTiming& StepTimingCache::get (const BlockFrame& frame, const Controls& c) noexcept
{
    const auto bits = [] (auto value)
    {
        uint64_t out = 0;
        std::memcpy (&out, &value, sizeof (value));
        return out;
    };

    const std::array<uint64_t, 3> now { bits (frame.samplesPerBeat), bits (frame.sampleRate),
                                        bits (c.humanize) | (bits (c.drift) << 32) };
    if (! valid || now[0] != key[0] || now[1] != key[1] || now[2] != key[2])
    {
        timing = stepTiming (frame, c);
        key = now;
        valid = true;
    }
    return timing;
}

namespace
{
// What the block's step number s can still reach, the same for every row.
struct StepReach
{
    double t = 0.0;        // the step's time in scaled beats
    double nominal = 0.0;  // its time in samples from the block's start
    bool atOwnTime = false; // its own time (where a failed chance ends a note) may lie in the block
    bool even = false;      // a plain hit of an even step may land in the block
    bool odd = false;       // a plain hit of an odd step may land in the block
    bool ratchet = false;   // a ratchet's sub-hits may land in the block
    int64_t rounded = 0;    // `nominal` to the nearest sample
};

// The step's hits and ends that land in the block, for one row.
void collectStep (const RowCursor& cursor, int step, int64_t loop, int64_t s, const StepReach& reach,
                  const BlockFrame& frame, const Controls& c, const BlockSteps& steps, std::vector<TriggeredNote>& out)
{
    const auto& data = *cursor.data;
    const int row = cursor.row;
    const int n = frame.numSamples;
    const double spb = frame.samplesPerBeat;
    const double t = reach.t;

    const auto& subHits = data.ratchets[(size_t) step];
    const bool ratchet = subHits.size() >= (size_t) Kadro::Limits::minRatchetHits;
    int v = data.velocities[(size_t) step];
    const bool chaos = c.chaos > 0.001f;
    const bool humanize = c.humanize > 0.001f;
    const bool drift = c.drift > 0.001f;

    // Where a plain hit of the step lands: its time moved by humanize (odd
    // steps) and drift.
    const auto plainOffset = [&]
    {
        int64_t offset = reach.rounded;
        if (humanize && (step % 2) != 0)
            offset += (int64_t) std::trunc (0.75 * (double) c.humanize * 0.25 * spb);
        if (drift)
        {
            const float u = unitHash ((uint32_t) (loop * 111 + step), row, driftTimingSalt);
            offset += (int64_t) std::trunc (((double) u - 0.5) * (double) c.drift * 30.0 * frame.sampleRate / 1000.0);
        }
        return offset;
    };

    const int subCount = ratchet ? (int) subHits.size() : 1;
    const double subLength = 0.25 / subCount;
    const double subDelay = ratchet && humanize ? std::trunc (0.75 * (double) c.humanize * subLength * spb) : 0.0;

    // Whether sub-hit j of a ratchet may land in the block (before its drift
    // is worked out).
    const auto subHitReaches = [&] (int j)
    {
        const double moved = (t + j * subLength - frame.start) * spb + ((j % 2) != 0 ? subDelay : 0.0);
        return moved - steps.drift < n && moved + steps.drift >= 0.0;
    };

    // Chaos drops a hit or gives an empty step one. Both this and where the
    // step's hits land decide alone whether it plays here, so an empty step
    // (which chaos rarely fills) is decided first by chaos, and a hit (which
    // it rarely drops) first by where it lands.
    const auto chaosKeeps = [&]
    {
        const uint32_t seed = seedFor ((uint32_t) (loop * 100 + step), row, chaosSalt);
        const float u = (float) (mix32 (seed) % 10000u) / 10000.0f;

        if (v >= 1)
            return ! (u < 0.05f * c.chaos);
        if (u > 1.0f - 0.1f * c.chaos)
        {
            v = (int) (mix32 (seed) % 30u) + 40;
            return true;
        }
        return false;
    };
    const bool chaosFirst = chaos && v < 1;
    if (chaosFirst && ! chaosKeeps())
        return;

    // A step whose own time lies outside the block can only reach it with
    // its moved hits: when they all land elsewhere, nothing else needs
    // working out.
    const bool nominalInBlock = t >= frame.start && t < frame.end;
    int64_t offset = 0;
    if (! nominalInBlock)
    {
        if (! ratchet)
        {
            offset = plainOffset();
            if (offset < 0 || offset >= n)
                return;
        }
        else
        {
            bool any = false;
            for (int j = 0; j < subCount && ! any; ++j)
                any = subHits[(size_t) j] > 0 && subHitReaches (j);
            if (! any)
                return;
        }
    }

    if (chaos && ! chaosFirst && ! chaosKeeps())
        return;

    const int chance = data.chances[(size_t) step];
    const bool plays = chance >= 100 || (chance > 0 && chanceRoll (step, s, row) < chance);
    const auto& routing = *cursor.routing;

    if (! plays)
    {
        // A failed step ends whatever still sounds on the row's notes, at its
        // own time, without humanize or drift.
        if (nominalInBlock)
        {
            const auto at = (int) std::clamp<int64_t> (reach.rounded, 0, n - 1);
            emit (row, 0, at, routing, c, steps.maxTriggers, out);
        }
        return;
    }

    if (! ratchet)
    {
        if (nominalInBlock)
            offset = plainOffset();

        // Each hit belongs to the block that holds its moved time.
        if (offset >= 0 && offset < n)
            emit (row, shapeVelocity (v, row, step, loop, c), (int) offset, routing, c, steps.maxTriggers, out);
        return;
    }

    for (int j = 0; j < subCount; ++j)
    {
        const int subVelocity = subHits[(size_t) j];
        if (subVelocity <= 0 || ! subHitReaches (j))
            continue;

        const double tj = t + j * subLength;
        int64_t subOffset = roundEven ((tj - frame.start) * spb);
        if (humanize && (j % 2) != 0)
            subOffset += (int64_t) subDelay;
        if (drift)
        {
            const float u = unitHash ((uint32_t) (loop * 55 + step * 10 + j), row, ratchetDriftTimingSalt);
            subOffset += (int64_t) std::trunc (((double) u - 0.5) * (double) c.drift * 20.0 * frame.sampleRate / 1000.0);
        }

        if (subOffset < 0 || subOffset >= n)
            continue;

        emit (row, shapeVelocity (subVelocity, row, step, loop, c), (int) subOffset, routing, c, steps.maxTriggers, out);
    }
}

// The playing rows' cursors at step number `first`.
int startWalk (const BlockRows& rows, int64_t first, std::array<RowCursor, numInstruments>& cursors) noexcept
{
    int count = 0;
    int lastCount = 0, lastStep = 0;
    int64_t lastLoop = 0;
    for (int row = 0; row < numInstruments; ++row)
    {
        const auto* data = rows.data[(size_t) row];
        const auto* routing = rows.routing[(size_t) row];
        if (data == nullptr || routing == nullptr || routing->noteCount <= 0 || data->stepCount < 1)
            continue;

        auto& cursor = cursors[(size_t) count++];
        cursor.row = row;
        cursor.data = data;
        cursor.flags = rows.flags[(size_t) row];
        cursor.routing = routing;
        cursor.stepCount = std::min (data->stepCount, RowData::maxSteps);

        // Rows of one length share their step and pass.
        if (cursor.stepCount != lastCount)
        {
            lastCount = cursor.stepCount;
            lastStep = (int) floorMod (first, lastCount);
            lastLoop = floorDiv (first, lastCount);
        }
        cursor.step = lastStep;
        cursor.loop = lastLoop;
    }
    return count;
}
} // namespace

void collectTriggers (const BlockRows& rows, const BlockFrame& frame, const Controls& c, const BlockSteps& steps,
                      std::vector<TriggeredNote>& out, WalkStart* start, uint64_t key)
{
    if (frame.numSamples <= 0 || steps.first >= steps.end)
        return;

    // The cursors stand at the first step; the walk works each row's step
    // and pass at a later step number out from there, so that they can be
    // kept for the next block as they are.
    std::array<RowCursor, numInstruments> local;
    const RowCursor* cursors = local.data();
    int count = 0;
    if (start == nullptr)
    {
        count = startWalk (rows, steps.first, local);
    }
    else
    {
        if (! (key != 0 && start->key == key && start->first == steps.first && sameWords (start->rows, rows)))
        {
            start->count = startWalk (rows, steps.first, start->cursors);
            start->key = key;
            start->first = steps.first;
            start->rows = rows;
        }
        count = start->count;
        cursors = start->cursors.data();
    }

    if (count == 0)
        return;

    const bool chaos = c.chaos > 0.001f;
    const double n = (double) frame.numSamples;
    for (int64_t s = steps.first; s < steps.end; ++s)
    {
        // Where the step's output can land at most: a plain hit within the
        // drift's reach of its own time, delayed on odd steps by humanize; a
        // ratchet's sub-hits anywhere up to its step's end; the end of a
        // failed chance at the step's own time. Steps that reach nowhere
        // near the block are skipped before any of their decisions is made.
        StepReach reach;
        reach.t = (double) s / 4.0;
        reach.nominal = (reach.t - frame.start) * frame.samplesPerBeat;
        const double moved = reach.nominal + steps.oddDelay;
        reach.atOwnTime = reach.nominal >= -roundingSlack && reach.nominal < n + roundingSlack;
        reach.even = reach.nominal - steps.drift < n && reach.nominal + steps.drift >= 0.0;
        reach.odd = moved - steps.drift < n && moved + steps.drift >= 0.0;
        reach.ratchet = reach.nominal - steps.drift < n && reach.nominal + steps.latestRatchet >= 0.0;
        const uint8_t reaches = (uint8_t) ((reach.atOwnTime ? RowStepFlags::stepMayFail : 0)
                                           | (reach.even ? RowStepFlags::stepEven : 0)
                                           | (reach.odd ? RowStepFlags::stepOdd : 0)
                                           | (reach.ratchet ? RowStepFlags::stepRatchet : 0));
        if (reaches == 0)
            continue;
        reach.rounded = roundEven (reach.nominal);

        // Without chaos, a step without a velocity plays nothing.
        const uint8_t needed = chaos ? 0 : RowStepFlags::stepHit;
        const int64_t ahead = s - steps.first;
        for (int i = 0; i < count; ++i)
        {
            // The row's step and pass at step number s.
            const auto& cursor = cursors[i];
            int64_t at = cursor.step + ahead;
            int64_t loop = cursor.loop;
            if (at >= cursor.stepCount)
            {
                loop += at / cursor.stepCount;
                at %= cursor.stepCount;
            }
            const int step = (int) at;

            // The step's own kind says whether any of that reaches the
            // block: a ratchet, a plain hit on an odd or an even step, or a
            // chance that may fail at the step's own time.
            const uint8_t kind = cursor.flags->kinds[(size_t) step];
            if ((kind & reaches) == 0 || (kind & needed) != needed)
                continue;

            collectStep (cursor, step, loop, s, reach, frame, c, steps, out);
        }
    }
}

RowStepFlags rowStepFlags (const RowData& data) noexcept
{
    RowStepFlags flags;
    const int steps = std::min (data.stepCount, RowData::maxSteps);
    for (int i = 0; i < steps; ++i)
    {
        const uint32_t bit = 1u << i;
        if (data.velocities[(size_t) i] >= 1)
            flags.hits |= bit;
        if (data.ratchets[(size_t) i].size() >= (size_t) Kadro::Limits::minRatchetHits)
            flags.ratchets |= bit;
        if (data.chances[(size_t) i] < 100)
            flags.mayFail |= bit;

        uint8_t kind = (flags.ratchets & bit) != 0 ? RowStepFlags::stepRatchet
                       : (i % 2) != 0              ? RowStepFlags::stepOdd
                                                   : RowStepFlags::stepEven;
        if ((flags.mayFail & bit) != 0)
            kind |= RowStepFlags::stepMayFail;
        if ((flags.hits & bit) != 0)
            kind |= RowStepFlags::stepHit;
        flags.kinds[(size_t) i] = kind;
    }
    return flags;
}

void collectRowTriggers (int row, const RowData& data, const RowRouting& routing, const BlockFrame& frame,
                         const Controls& c, std::vector<TriggeredNote>& out)
{
    const auto flags = rowStepFlags (data);
    BlockRows rows;
    rows.data[(size_t) row] = &data;
    rows.flags[(size_t) row] = &flags;
    rows.routing[(size_t) row] = &routing;
    collectTriggers (rows, frame, c, blockSteps (frame, c), out);
}

void sortAndMergeTriggers (std::vector<TriggeredNote>& triggers)
{
    std::sort (triggers.begin(), triggers.end(), triggeredNoteLess);

    size_t write = 0;
    for (size_t read = 0; read < triggers.size(); ++read)
    {
        const auto& t = triggers[read];
        if (write > 0)
        {
            auto& last = triggers[write - 1];
            if (last.sampleOffset == t.sampleOffset && last.channel == t.channel && last.note == t.note)
            {
                if (t.velocity > last.velocity)
                    last = t;
                continue;
            }
        }
        triggers[write++] = t;
    }
    triggers.resize (write);
}
} // namespace Kadro::Playback
