#pragma once

#include "pluginkit/services/SafeFileWriter.h"

namespace mirale
{
// Writes the bytes of a chosen MIDI file whole through the product's safe
// file writer (a hidden temporary file beside the target, then one rename
// over it), so an existing file is either replaced completely or left as it
// was. Returns the failure sentence the save window shows, or an empty text
// when the file is in place.
juce::String writeMidiFileSafely (const juce::File& target, const juce::MemoryBlock& data);

// The save window's sentence for a failed write: "Incomplete file write."
// for a write that stopped taking bytes, "Could not replace the destination
// file. Check folder permissions." when the finished file could not be moved
// over the target, and otherwise the system's text for the error (as a file
// stream reports it). Empty when the target holds the new file, also when
// only syncing its folder afterwards failed.
juce::String saveFailureText (const SafeFileWriter::Result& result);

// The file of this name in the folder. The name is joined as it stands and
// never read as a path of its own: File::getChildFile and
// File::withFileExtension would take a name beginning with "~" for a home
// folder ("~nobody" for /nonexistent) and write somewhere else.
juce::File fileNamedIn (const juce::File& folder, const juce::String& name);

// The file with the extension ".mid" in place of its last dot-part (as
// File::withFileExtension gives it), in the same folder.
juce::File withMidiExtension (const juce::File& file);
} // namespace mirale
