#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace KadroTest
{
// Stands for JUCE's LV2 client, which sends one state:StateChanged per
// notice of a change other than a parameter's: counts those notices.
struct HostListener : juce::AudioProcessorListener
{
    int notices = 0;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++notices;
    }
};
} // namespace KadroTest
