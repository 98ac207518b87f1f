/*
 * Keeps a newest-first list of the folders MIDI files were saved into, stored as an array of path
 * strings in one section of a settings store, and reads it back for a save dialog. recordSave puts
 * the saved file's folder in front and keeps older entries only if they are still strings,
 * absolute, accessible and not yet listed, up to maximumFolders. recentDirectories applies the
 * same filters on read, so stale entries never reach callers. initialDirectory falls back from
 * that list to the documents folder and then to the home folder.
 */
#include "MidiExportHistory.h"

#include <unistd.h>

namespace mirale
{
namespace
{
const juce::Identifier sectionId ("midiExport");
const juce::Identifier recentKey ("recentDirectories");
} // namespace

bool MidiExportHistory::isAccessibleFolder (const juce::File& folder)
{
    // access tests the process's real user and group, and requires both read and search (execute)
    // permission, so a folder that can be listed but not entered is refused.
    return folder.isDirectory() && ::access (folder.getFullPathName().toRawUTF8(), R_OK | X_OK) == 0;
}

bool MidiExportHistory::recordSave (const juce::File& savedFile) const
{
    const auto folderPath = savedFile.getParentDirectory().getFullPathName();

    return store.updateSection (sectionId, [&folderPath] (juce::DynamicObject& section)
    {
        juce::Array<juce::var> list;
        // The new folder always goes first and is not checked for access; only the older entries
        // are filtered. Example: stored [A,B,C,D,E], saving into C gives [C,A,B,D,E]; saving into
        // a new F gives [F,A,B,C,D].
        list.add (folderPath);

        if (const auto* previous = section.getProperty (recentKey).getArray())
        {
            for (const auto& entry : *previous)
            {
                if (! entry.isString())
                    continue;

                const auto text = entry.toString();

                if (list.contains (entry)  // juce::var compares strings exactly
                    || list.size() >= maximumFolders
                    || ! juce::File::isAbsolutePath (text)
                    || ! isAccessibleFolder (juce::File (text)))
                    continue;

                list.add (text);
            }
        }

        section.setProperty (recentKey, list);
    });
}

juce::Array<juce::File> MidiExportHistory::recentDirectories() const
{
    juce::Array<juce::File> result;
    const auto stored = store.getProperty (sectionId, recentKey);

    if (const auto* entries = stored.getArray())
    {
        for (const auto& entry : *entries)
        {
            // The cap counts only entries already accepted, so unusable entries early in the
            // stored array do not use up any of the five places.
            if (result.size() >= maximumFolders)
                break;

            if (! entry.isString() || ! juce::File::isAbsolutePath (entry.toString()))
                continue;

            const juce::File folder (entry.toString());

            // The duplicate test compares File objects, which also drops entries repeated in a
            // hand-edited settings file.
            if (isAccessibleFolder (folder) && ! result.contains (folder))
                result.add (folder);
        }
    }

    return result;
}

juce::File MidiExportHistory::initialDirectory() const
{
    const auto recent = recentDirectories();

    if (! recent.isEmpty())
        return recent.getFirst();

    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    if (isAccessibleFolder (documents))
        return documents;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace mirale
