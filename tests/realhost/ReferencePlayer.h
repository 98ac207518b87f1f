#pragma once

// What Kadro plays, cycle for cycle, when the host hands it the exact beat in
// every block: a processor restored from the same state chunk, driven
// directly with the transport a real host ran. The real host's output must
// match it note for note.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace KadroRealHost
{
struct Cycle
{
    int64_t frame = 0; // transport frame at the cycle's start
    int length = 0;
    bool rolling = false;
    double bpm = 120.0;
    double beat = 0.0; // host beat at frame
};

struct PlayedEvent
{
    int64_t frame = 0; // transport frame of the event
    int status = 0, data1 = 0, data2 = 0;
    bool rolling = false;
    int stretch = 0; // which stretch of rolling cycles it came in, where the host says (not compared)

    bool isNoteOn() const { return (status & 0xF0) == 0x90 && data2 > 0; }
    bool isNoteOff() const { return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0); }
    bool operator== (const PlayedEvent& o) const
    {
        return frame == o.frame && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

// Plays the cycles through a fresh processor restored from the chunk (HOME
// pointed at a scratch folder meanwhile), handing it each cycle's beat the
// way Kadro's LV2 layer does (on a grid of 2^-32 beat). Needs JUCE initialised.
std::vector<PlayedEvent> playReference (const juce::MemoryBlock& stateChunk, double sampleRate,
                                        const std::vector<Cycle>& cycles);
} // namespace KadroRealHost
