#include "engine/PluginProcessor.h"

juce::Result KadroAudioProcessor::handleMcpProductResource (const juce::String&, const juce::var&, juce::var&,
                                                            juce::String& errorCode, bool& contentChanged)
{
    contentChanged = false;
    errorCode = "UNSUPPORTED_OPERATION";
    return juce::Result::fail ("Product resource operations are not supported by this plugin");
}
