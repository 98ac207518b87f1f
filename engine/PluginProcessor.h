#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in instance the host loads: a MIDI effect with MIDI in and out and
// no audio buses. Incoming MIDI is passed through unchanged.
class KadroAudioProcessor : public juce::AudioProcessor
{
public:
    KadroAudioProcessor();
    ~KadroAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Kadro"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // True while the plug-in runs inside JUCE's build-time description
    // generator: services that touch the home folder or the network stay off.
    bool isOffline() const noexcept { return offline; }

private:
    bool offline = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KadroAudioProcessor)
};
