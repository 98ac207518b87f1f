#include "engine/PluginProcessor.h"

#include "model/PortableProject.h"

juce::Result KadroAudioProcessor::validatePortableProject (const juce::var& project) const
{
    return ::validatePortableProject (project);
}

juce::Result KadroAudioProcessor::applyPortableProject (const juce::var& project)
{
    return validatePortableProject (project);
}
