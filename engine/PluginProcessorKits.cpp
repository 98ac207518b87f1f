#include "engine/PluginProcessor.h"

bool KadroAudioProcessor::activateDeviceProfile (const juce::String& id, bool, bool restoreSavedNoteLayers)
{
    const bool live = liveEngine.trySetActiveDeviceProfile (id, false, restoreSavedNoteLayers);
    const bool playback = playbackEngine.trySetActiveDeviceProfile (id, false, restoreSavedNoteLayers);
    return live && playback;
}
