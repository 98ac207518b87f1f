#pragma once

// The song the real-host and host-style playback tests play, and the files
// that carry it into a host: the plug-in's own state chunk, wrapped the way
// the LV2 layer stores it, in a preset bundle that jalv loads with -l and
// Ardour finds as a preset of Kadro.

#include <juce_core/juce_core.h>

namespace KadroRealHost
{
// The URI the LV2 layer stores the state text under, and its preset label.
constexpr const char* pluginUri = "urn:mirale:kadro";
constexpr const char* stateKeyUri = "urn:mirale:kadro:StateString";
constexpr const char* songPresetLabel = "Kadro Test Song";

// One section of two factory patterns on the plain sixteenth grid (no
// ratchets): "Four on the Floor" then "Funky Drummer", one pass each, so the
// section is 8 beats long. Built in a fresh processor (HOME must point at a
// scratch folder so no user pattern or kit takes part) and written by its own
// state writer. Returns an empty block and sets error when a pattern is
// missing from the factory library.
juce::MemoryBlock makeSongStateChunk (juce::String& error);

// The state text as JUCE's LV2 layer stores it: JUCE's base-64 form of the chunk.
juce::String toLv2StateText (const juce::MemoryBlock& chunk);

// Writes bundleDir/manifest.ttl and bundleDir/state.ttl: one preset of Kadro
// with the label and the state text. The folder is what `jalv -l` loads, and a
// folder on LV2_PATH whose presets Ardour lists. Returns false on a write error.
bool writePresetBundle (const juce::File& bundleDir, const juce::String& label, const juce::String& stateText);

// Reads the state text back out of a preset bundle's state.ttl (empty when absent).
juce::String readStateText (const juce::File& bundleDir);
} // namespace KadroRealHost
