#include "engine/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/BuildTimeGuard.h"

KadroAudioProcessor::KadroAudioProcessor()
    : juce::AudioProcessor (BusesProperties())
{
    // Decided once, before anything could write to disk or reach the network:
    // the build-time description run starts no services.
    offline = Kadro::isDescriptionDumpRun();
}

KadroAudioProcessor::~KadroAudioProcessor() = default;

void KadroAudioProcessor::prepareToPlay (double, int) {}

void KadroAudioProcessor::releaseResources() {}

bool KadroAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.inputBuses.isEmpty() && layouts.outputBuses.isEmpty();
}

void KadroAudioProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&)
{
    // MIDI only: incoming events stay in the buffer and reach the host again.
    audio.clear();
}

void KadroAudioProcessor::processBlock (juce::AudioBuffer<double>& audio, juce::MidiBuffer&)
{
    audio.clear();
}

juce::AudioProcessorEditor* KadroAudioProcessor::createEditor()
{
    return new KadroAudioProcessorEditor (*this);
}

void KadroAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state ("KadroState");
    state.setAttribute ("version", 1);
    copyXmlToBinary (state, destData);
}

void KadroAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Nothing to restore yet beyond checking the chunk is ours.
    juce::ignoreUnused (getXmlFromBinary (data, sizeInBytes));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KadroAudioProcessor();
}
