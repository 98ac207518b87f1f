#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KadroAudioProcessor;

// The plug-in window the host opens on demand.
class KadroAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KadroAudioProcessorEditor (KadroAudioProcessor&);
    ~KadroAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    KadroAudioProcessor& processor;
    juce::Label titleLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KadroAudioProcessorEditor)
};
