/*
 * Turns what is known about the running host into the heartbeat's names. A name a VST3 host
 * reports is cleaned and stored under a lock, and a wrapper type maps to a format name by its enum
 * position. detectTelemetryHostName picks, in that order, the fixed standalone name, the stored
 * reported name, or a match on the host program's file name.
 */
#include "TelemetryHostContext.h"

namespace mirale
{
juce::String TelemetryHostContext::sanitiseHostName (const juce::String& name)
{
    // The whole name is dropped rather than stripped of these characters, so "C:/hosts/x" gives an
    // empty name instead of "Chostsx".
    if (name.containsAnyOf ("/\\\r\n\t"))
        return {};

    // Example: " ..My DAW (x64)! " loses "!", is trimmed to "..My DAW (x64)", then loses the
    // leading dots, giving "My DAW (x64)".
    auto cleaned = name.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ._()+-")
                       .trim()
                       .trimCharactersAtStart ("._()+-")
                       .trim()
                       .substring (0, 64);

    // An empty result makes detectTelemetryHostName fall back to the program file name.
    return cleaned.equalsIgnoreCase ("Unknown") ? juce::String() : cleaned;
}

void TelemetryHostContext::setReportedHostName (const juce::String& name)
{
    const auto cleaned = sanitiseHostName (name);
    const juce::ScopedLock sl (lock);
    hostName = cleaned;
}

juce::String TelemetryHostContext::getHostName() const
{
    const juce::ScopedLock sl (lock);
    return hostName;
}

juce::String telemetryFormatName (juce::AudioProcessor::WrapperType wrapperType)
{
    static const char* const names[] = { "unknown", "vst", "vst3", "au", "auv3", "aax", "standalone", "unity", "lv2" };
    // The array follows the order of JUCE's WrapperType enumerators, so wrapperType_LV2 (index 8)
    // gives "lv2".
    const auto index = static_cast<int> (wrapperType);

    if (index < 0 || index >= (int) juce::numElementsInArray (names))
        return "unknown";

    return names[index];
}

juce::String hostNameFromApplicationFile (const juce::File& hostApplication)
{
    const auto name = hostApplication.getFileName();

    if (name.containsIgnoreCase ("Ardour"))              return "Ardour";
    // Checked before "Tracktion", so a file named "Waveform 12" gives "Tracktion Waveform";
    // "Bitwig" below is matched case-sensitively.
    if (name.startsWithIgnoreCase ("Waveform"))          return "Tracktion Waveform";
    if (name.containsIgnoreCase ("Tracktion"))           return "Tracktion";
    if (name.startsWith ("Bitwig"))                      return "Bitwig Studio";
    if (name.containsIgnoreCase ("pluginval"))           return "pluginval";
    if (name.containsIgnoreCase ("AudioPluginHost"))     return "JUCE AudioPluginHost";
    if (name.containsIgnoreCase ("reaper"))              return "Reaper";
    if (name.containsIgnoreCase ("Renoise"))             return "Renoise";

    // For a program "/a/b/c/prog" this looks for the file "/a/b/renoise".
    if (hostApplication.getParentDirectory().getParentDirectory().getChildFile ("renoise").existsAsFile())
        return "Renoise";

    return "Unknown";
}

juce::String detectTelemetryHostName (juce::AudioProcessor::WrapperType wrapperType,
                                      const TelemetryHostContext& context)
{
    if (wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return "Standalone";

    if (wrapperType == juce::AudioProcessor::wrapperType_VST3)
    {
        // An empty reported name falls through to the file-name match.
        const auto reported = context.getHostName();

        if (reported.isNotEmpty())
            return reported;
    }

    return hostNameFromApplicationFile (juce::File::getSpecialLocation (juce::File::hostApplicationPath));
}
} // namespace mirale
