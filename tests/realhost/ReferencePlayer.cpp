/*
 * Runs the given host cycles, in order, through a fresh processor restored from a state chunk and
 * returns every MIDI message it emits. For each cycle the local play head is refilled with that
 * cycle's transport, the buffers are cut to its length and processBlock runs once, and the
 * messages are then stamped with transport frames.
 */
#include "realhost/ReferencePlayer.h"

#include "engine/PluginProcessor.h"
#include "support/TempHome.h"

#include <algorithm>
#include <cmath>

namespace KadroRealHost
{
namespace
{
// A play head that reports exactly the info the caller last wrote into it.
class ExactPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};
} // namespace

std::vector<PlayedEvent> playReference (const juce::MemoryBlock& stateChunk, double sampleRate,
                                        const std::vector<Cycle>& cycles)
{
    KadroTest::ScopedTempHome home;
    int maxLength = 1;
    for (const auto& c : cycles)
        maxLength = std::max (maxLength, c.length);

    std::vector<PlayedEvent> events;
    ExactPlayHead head;
    {
        KadroAudioProcessor processor;
        processor.setPlayHead (&head);
        // Prepared for the longest cycle, so every shorter block fits the buffers allocated here.
        processor.setRateAndBufferSizeDetails (sampleRate, maxLength);
        processor.prepareToPlay (sampleRate, maxLength);
        processor.setStateInformation (stateChunk.getData(), (int) stateChunk.getSize());

        juce::AudioBuffer<float> audio (std::max (1, processor.getTotalNumOutputChannels()), maxLength);
        juce::MidiBuffer midi;
        midi.ensureSize (64 * 1024);

        for (const auto& c : cycles)
        {
            // Reset first, so that no field of the previous cycle carries over.
            head.info = {};
            head.info.setIsPlaying (c.rolling);
            head.info.setBpm (c.bpm);
            // On the 2^-32 beat grid Kadro's LV2 layer hands positions on with.
            head.info.setPpqPosition (std::round (c.beat * 4294967296.0) / 4294967296.0);
            head.info.setTimeInSamples (c.frame);

            midi.clear();
            // Shrinks to this cycle's length within the capacity already held for maxLength,
            // without reallocating.
            audio.setSize (audio.getNumChannels(), c.length, false, false, true);
            processor.processBlock (audio, midi);

            for (const auto metadata : midi)
            {
                const auto* data = metadata.data;
                // Rolling, an event at sample 12 of a cycle starting at frame 48000 gets frame
                // 48012; stopped, every event gets the cycle's start frame.
                events.push_back ({ c.frame + (c.rolling ? metadata.samplePosition : 0), data[0],
                                    metadata.numBytes > 1 ? data[1] : 0, metadata.numBytes > 2 ? data[2] : 0,
                                    c.rolling });
            }
        }
        processor.setPlayHead (nullptr);
    }
    return events;
}
} // namespace KadroRealHost
