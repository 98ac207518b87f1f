// The smallest JUCE MIDI effect: no parameters, no editor, and a processBlock
// that does nothing. Built as an LV2 plug-in with JUCE's own wrapper, it shows
// what that wrapper costs per block by itself: the floor under any JUCE
// plug-in's block cost.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class EmptyMidiEffect : public juce::AudioProcessor
{
public:
    EmptyMidiEffect() : juce::AudioProcessor (BusesProperties()) {}

    const juce::String getName() const override { return "Empty MIDI Effect"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet().isDisabled() && layouts.getMainOutputChannelSet().isDisabled();
    }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new EmptyMidiEffect(); }
