#include "pluginkit/lv2/Lv2PlayHead.h"

namespace mirale
{
namespace
{
thread_local Lv2ProcessorCapture* currentCapture = nullptr;
} // namespace

Lv2PlayHead::Lv2PlayHead (const Lv2TransportCompleter& c, double rate) : completer (c), sampleRate (rate) {}

juce::Optional<juce::AudioPlayHead::PositionInfo> Lv2PlayHead::getPosition() const
{
    if (! useCompleter)
        return fallback != nullptr ? fallback->getPosition() : juce::Optional<PositionInfo>();

    const auto& start = completer.lastBlockStart();
    if (! start.known)
        return {};

    // Field by field as JUCE's LV2 play head fills them from the event:
    // the time signature from the float beats per bar and the integer beat
    // unit, the tempo as the float the event carries, playing while the
    // float speed is not zero, the time in seconds from the frame.
    const auto values = Lv2TransportCompleter::handedOn (start);
    PositionInfo info;
    info.setTimeSignature (TimeSignature { (int) values.beatsPerBar, (int) values.beatUnit });
    info.setBpm ((double) values.beatsPerMinute);
    info.setPpqPosition (values.beat);
    info.setIsPlaying (values.speed != 0.0f);
    info.setBarCount (values.bar);
    info.setTimeInSamples (values.frame);
    info.setTimeInSeconds ((double) values.frame / sampleRate);
    return info;
}

Lv2ProcessorCapture::Lv2ProcessorCapture() noexcept : outer (currentCapture)
{
    currentCapture = this;
}

Lv2ProcessorCapture::~Lv2ProcessorCapture()
{
    currentCapture = outer;
}

void Lv2ProcessorCapture::created (juce::AudioProcessor& processor) noexcept
{
    if (currentCapture != nullptr && currentCapture->captured == nullptr)
        currentCapture->captured = &processor;
}
} // namespace mirale
