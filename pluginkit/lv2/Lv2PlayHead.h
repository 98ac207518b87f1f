#pragma once

#include "pluginkit/lv2/Lv2TransportCompleter.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace mirale
{
// The processor's play head under the plug-in's LV2 entry points: the
// position the transport completer worked out for the block, as JUCE's own
// LV2 play head would have read it from the time:Position event the
// completer writes (the same fields, from the same atom values). The entry
// points then hand JUCE's layer no position at all, which spares it parsing
// one every block.
//
// Blocks the completer hands on as the host sent them (a sequence it cannot
// take) keep JUCE's play head, which reads the host's own positions.
class Lv2PlayHead : public juce::AudioPlayHead
{
public:
    Lv2PlayHead (const Lv2TransportCompleter& completer, double sampleRate);

    // JUCE's play head, for the blocks the completer does not take.
    void setFallback (juce::AudioPlayHead* head) noexcept { fallback = head; }

    // Whether this block's position comes from the completer.
    void setFromCompleter (bool fromCompleter) noexcept { useCompleter = fromCompleter; }

    juce::Optional<PositionInfo> getPosition() const override;

    // What a block reads of the position, without building a whole
    // PositionInfo: whether this block's position comes from the completer
    // (if not, getPosition() tells), and then whether one is known, whether
    // the transport rolls, its tempo and its beat, the same values that
    // getPosition() gives.
    struct BlockPosition
    {
        bool fromCompleter = false;
        bool known = false;
        bool playing = false;
        double bpm = 0.0;
        double ppq = 0.0;
    };
    BlockPosition blockPosition() const noexcept
    {
        if (! useCompleter)
            return {};
        return read (completer.lastBlockStart());
    }

    // The positions the host placed inside this block, after its first
    // sample, in the order of their samples: each holds from its sample to
    // the next one's, or to the block's end (none when the block's position
    // does not come from the completer).
    struct BlockChange
    {
        int sample = 0;
        BlockPosition position;
    };
    int changesInBlock() const noexcept { return useCompleter ? completer.changesInBlock() : 0; }
    BlockChange changeInBlock (int index) const noexcept
    {
        const auto& change = completer.changeInBlock (index);
        return { (int) change.offset, read (change.position) };
    }

private:
    static BlockPosition read (const Lv2TransportCompleter::Position& at) noexcept
    {
        BlockPosition position;
        position.fromCompleter = true;
        if (! at.known)
            return position;

        const auto values = Lv2TransportCompleter::rolling (at);
        position.known = true;
        position.playing = values.speed != 0.0f;
        position.bpm = (double) values.beatsPerMinute;
        position.ppq = values.beat;
        return position;
    }

    const Lv2TransportCompleter& completer;
    double sampleRate;
    juce::AudioPlayHead* fallback = nullptr;
    bool useCompleter = false;
};

// Hands the entry points the processor JUCE's layer creates inside their
// instantiate: the entry points capture on their thread while JUCE builds
// the instance, and the plug-in's factory reports each processor it makes.
class Lv2ProcessorCapture
{
public:
    Lv2ProcessorCapture() noexcept;
    ~Lv2ProcessorCapture();

    Lv2ProcessorCapture (const Lv2ProcessorCapture&) = delete;
    Lv2ProcessorCapture& operator= (const Lv2ProcessorCapture&) = delete;

    // The processor made on this thread while the capture stood (null: none).
    juce::AudioProcessor* processor() const noexcept { return captured; }

    // Called by the plug-in's factory for every processor it makes.
    static void created (juce::AudioProcessor& processor) noexcept;

private:
    juce::AudioProcessor* captured = nullptr;
    Lv2ProcessorCapture* outer = nullptr;
};
} // namespace mirale
