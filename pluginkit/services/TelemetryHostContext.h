#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace mirale
{
// Holds the host application's name as a VST3 host reports it, for the
// heartbeat's "daw" field. The processor returns it from
// getVST3ClientExtensions(); in the LV2 form nothing ever sets it.
class TelemetryHostContext : public juce::VST3ClientExtensions
{
public:
    // Needs the VST3 SDK's host interface to ask for the name; this build has
    // no VST3 wrapper, so a host object is never given and nothing is asked.
    void setIHostApplication (Steinberg::FUnknown*) override {}

    // Stores a reported host name after cleaning it: empty when it contains a
    // path separator, CR, LF or tab; otherwise only letters, digits and
    // " ._()+-" are kept, it is trimmed, stripped of leading ". _ ( ) + -",
    // trimmed again, cut to 64 characters, and emptied when it is "Unknown".
    void setReportedHostName (const juce::String& name);

    juce::String getHostName() const;

    static juce::String sanitiseHostName (const juce::String& name);

private:
    juce::CriticalSection lock;
    juce::String hostName;
};

// The heartbeat's plug-in format name for a wrapper type ("lv2" under LV2;
// "unknown" for anything outside the known types).
juce::String telemetryFormatName (juce::AudioProcessor::WrapperType wrapperType);

// The host application's name for the heartbeat: "Standalone" for the
// standalone wrapper; under VST3 the name the host reported; otherwise a name
// recognised in the host program's file name (hostNameFromApplicationFile);
// "Unknown" when nothing matches.
juce::String detectTelemetryHostName (juce::AudioProcessor::WrapperType wrapperType,
                                      const TelemetryHostContext& context);

// Recognises the host from its program file: "Ardour", "Tracktion Waveform",
// "Tracktion", "Bitwig Studio", "pluginval", "JUCE AudioPluginHost", "Reaper",
// "Renoise" (also when a file named "renoise" lies two folders above the
// program), else "Unknown".
juce::String hostNameFromApplicationFile (const juce::File& hostApplication);
} // namespace mirale
