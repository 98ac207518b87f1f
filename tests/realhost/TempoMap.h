#pragma once

#include <cstdint>
#include <vector>

namespace KadroRealHost
{
// A host's tempo map: a start tempo and tempo changes at given frames, the
// beat running on continuously through each change. Shared by our JACK
// timebase master and the tests that check where notes land.
class TempoMap
{
public:
    TempoMap() = default;
    TempoMap (double sampleRate, double startBpm) : rate (sampleRate), segments { { 0, 0.0, startBpm } } {}

    // Changes are added in frame order, after frame 0.
    void addChange (int64_t frame, double bpm) { segments.push_back ({ frame, beatAt (frame), bpm }); }

    double bpmAt (int64_t frame) const noexcept { return segmentAtFrame (frame).bpm; }

    double beatAt (int64_t frame) const noexcept
    {
        const auto& s = segmentAtFrame (frame);
        return s.beat + (double) (frame - s.frame) / rate * s.bpm / 60.0;
    }

    // The (fractional) frame at which a beat falls.
    double frameAt (double beat) const noexcept
    {
        const Segment* found = &segments.front();
        for (const auto& s : segments)
            if (s.beat <= beat)
                found = &s;
        return (double) found->frame + (beat - found->beat) * 60.0 / found->bpm * rate;
    }

private:
    struct Segment
    {
        int64_t frame;
        double beat;
        double bpm;
    };

    const Segment& segmentAtFrame (int64_t frame) const noexcept
    {
        const Segment* found = &segments.front();
        for (const auto& s : segments)
            if (s.frame <= frame)
                found = &s;
        return *found;
    }

    double rate = 48000.0;
    std::vector<Segment> segments { { 0, 0.0, 120.0 } };
};
} // namespace KadroRealHost
