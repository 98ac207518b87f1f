#pragma once

#include "pluginkit/services/SettingsStore.h"

#include <juce_core/juce_core.h>

namespace mirale
{
// The folders into which MIDI files were saved, newest first, at most five,
// kept as the array of full paths "recentDirectories" in the section
// "midiExport" of a settings store. A save dialog starts in the newest one
// and lists them as recent locations. Folders that are gone, not absolute or
// not readable and searchable are skipped when read and dropped at the next
// recordSave. Built from a store (the product uses "Mirale/MidiExport" in the
// user configuration folder); message thread only.
class MidiExportHistory
{
public:
    SettingsStore store;

    static constexpr int maximumFolders = 5;

    // Records the folder of a file that was just saved, at the front; returns
    // whether the settings file was written.
    bool recordSave (const juce::File& savedFile) const;

    // The usable recent folders, newest first, at most five.
    juce::Array<juce::File> recentDirectories() const;

    // The newest recent folder, else the documents folder when it can be
    // opened, else the home folder.
    juce::File initialDirectory() const;

    // An existing folder that this process may read and search.
    static bool isAccessibleFolder (const juce::File& folder);
};
} // namespace mirale
