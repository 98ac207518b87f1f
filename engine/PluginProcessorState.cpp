#include "engine/PluginProcessor.h"

void KadroAudioProcessor::getStateInformation (juce::MemoryBlock& destData) { writeStateInformation (destData); }

void KadroAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreStateInformation (data, sizeInBytes);
}

void KadroAudioProcessor::writeStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state ("KadroState");
    copyXmlToBinary (state, destData);
}

void KadroAudioProcessor::restoreStateInformation (const void* data, int sizeInBytes)
{
    juce::ignoreUnused (getXmlFromBinary (data, sizeInBytes));
}
