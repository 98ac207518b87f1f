#pragma once

// Saving and restoring a processor's state in tests, and reading its XML.

#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace KadroTest
{
inline juce::MemoryBlock saveState (KadroAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restore (KadroAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

inline void restore (KadroAudioProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    restore (p, block);
}

// The tag names of an element's children, in order.
inline std::vector<juce::String> childNames (const juce::XmlElement& e)
{
    std::vector<juce::String> names;
    for (auto* child = e.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        names.push_back (child->getTagName());
    return names;
}
} // namespace KadroTest
