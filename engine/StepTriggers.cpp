#include "engine/StepTriggers.h"

#include "model/Limits.h"

#include <algorithm>
#include <cmath>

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

// Nearest integer, ties to even (the default rounding mode).
int64_t roundEven (double x) noexcept { return (int64_t) std::nearbyint (x); }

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

void emit (int row, int velocity, int offset, const RowRouting& routing, const Controls& c,
           std::vector<TriggeredNote>& out)
{
    for (int k = 0; k < routing.noteCount; ++k)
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

double timingMargin (const BlockFrame& frame, const Controls& controls) noexcept
{
    if (frame.samplesPerBeat <= 0.0)
        return 0.0;

    double margin = 0.0;
    if (controls.humanize > 0.001f)
        margin += 0.75 * 0.25 * (double) controls.humanize;
    if (controls.drift > 0.001f)
        margin += 0.5 * (double) controls.drift * 30.0 * frame.sampleRate / 1000.0 / frame.samplesPerBeat;
    return margin > 0.0 ? margin + 2.0 / frame.samplesPerBeat : 0.0;
}

void collectRowTriggers (int row, const RowData& data, const RowRouting& routing, const BlockFrame& frame,
                         const Controls& c, std::vector<TriggeredNote>& out)
{
    if (routing.noteCount <= 0 || frame.numSamples <= 0 || data.stepCount < 1)
        return;

    const int n = frame.numSamples;
    const double spb = frame.samplesPerBeat;
    const int stepCount = std::min (data.stepCount, RowData::maxSteps);
    const bool humanize = c.humanize > 0.001f;
    const bool drift = c.drift > 0.001f;
    const bool chaos = c.chaos > 0.001f;

    const double margin = timingMargin (frame, c);
    const auto firstStep = (int64_t) std::floor (4.0 * (frame.start - margin));
    const auto endStep = (int64_t) std::ceil (4.0 * (frame.end + margin));

    const auto inBlock = [&frame] (double t) { return t >= frame.start && t < frame.end; };

    for (int64_t s = firstStep; s < endStep; ++s)
    {
        const int step = (int) floorMod (s, stepCount);
        const int64_t loop = floorDiv (s, stepCount);
        const double t = (double) s / 4.0;
        int v = data.velocities[(size_t) step];

        if (chaos)
        {
            const uint32_t seed = seedFor ((uint32_t) (loop * 100 + step), row, chaosSalt);
            const float u = (float) (mix32 (seed) % 10000u) / 10000.0f;

            if (v >= 1)
            {
                if (u < 0.05f * c.chaos)
                    continue;
            }
            else if (u > 1.0f - 0.1f * c.chaos)
            {
                v = (int) (mix32 (seed) % 30u) + 40;
            }
            else
            {
                continue;
            }
        }
        else if (v < 1)
        {
            continue;
        }

        const int chance = data.chances[(size_t) step];
        const bool plays = chance >= 100 || (chance > 0 && chanceRoll (step, s, row) < chance);

        if (! plays)
        {
            // A failed step ends whatever still sounds on the row's notes, at
            // its own time, without humanize or drift.
            if (inBlock (t))
            {
                const auto offset = (int) std::clamp<int64_t> (roundEven ((t - frame.start) * spb), 0, n - 1);
                emit (row, 0, offset, routing, c, out);
            }
            continue;
        }

        const auto& subHits = data.ratchets[(size_t) step];

        if (subHits.size() < (size_t) Kadro::Limits::minRatchetHits)
        {
            int64_t offset = roundEven ((t - frame.start) * spb);
            if (humanize && (step % 2) != 0)
                offset += (int64_t) std::trunc (0.75 * (double) c.humanize * 0.25 * spb);
            if (drift)
            {
                const float u = unitHash ((uint32_t) (loop * 111 + step), row, driftTimingSalt);
                offset += (int64_t) std::trunc (((double) u - 0.5) * (double) c.drift * 30.0 * frame.sampleRate / 1000.0);
            }

            // Each hit belongs to the block that holds its moved time.
            if (offset < 0 || offset >= n)
                continue;

            emit (row, shapeVelocity (v, row, step, loop, c), (int) offset, routing, c, out);
            continue;
        }

        const int subCount = (int) subHits.size();
        const double subLength = 0.25 / subCount;

        for (int j = 0; j < subCount; ++j)
        {
            const int subVelocity = subHits[(size_t) j];
            if (subVelocity <= 0)
                continue;

            const double tj = t + j * subLength;
            int64_t offset = roundEven ((tj - frame.start) * spb);
            if (humanize && (j % 2) != 0)
                offset += (int64_t) std::trunc (0.75 * (double) c.humanize * subLength * spb);
            if (drift)
            {
                const float u = unitHash ((uint32_t) (loop * 55 + step * 10 + j), row, ratchetDriftTimingSalt);
                offset += (int64_t) std::trunc (((double) u - 0.5) * (double) c.drift * 20.0 * frame.sampleRate / 1000.0);
            }

            if (offset < 0 || offset >= n)
                continue;

            emit (row, shapeVelocity (subVelocity, row, step, loop, c), (int) offset, routing, c, out);
        }
    }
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
