#pragma once

#include "Instruments.h"

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <vector>

namespace DeviceProfiles
{
// Longest kit id that may name a kit file.
constexpr int maxProfileIdLength = 128;

// True when the id may name a kit file: 1 to 128 characters, each an ASCII
// letter, a digit, '_' or '-'. Every function that turns a kit id into a path
// refuses ids that fail this test, so no id can point outside the kit folder.
bool isValidProfileId (const juce::String& id);

// One kit (output profile): which notes and which MIDI channel each drum row
// may play.
class DeviceProfile
{
public:
    struct InstrumentMapping
    {
        std::vector<Kadro::NoteCandidate> notes; // candidates in kit order
        int defaultIndex = 0;                    // index into notes of the row's default
        int channel = 1;                         // MIDI channel 1-16
    };

    juce::String id;
    juce::String name;
    juce::String vendor;
    juce::String description;
    bool isFactory = false;
    bool legacyFactory = false;
    std::map<Kadro::Instrument, InstrumentMapping> instruments;

    // Lenient reader: never fails, reads what it can and defaults the rest.
    // The returned record has isFactory set and legacyFactory clear; callers
    // set the flags they mean.
    static DeviceProfile fromJson (const juce::var& json);

    // The kit's JSON object: "id", "name", "vendor", "description", then
    // "instruments" with the rows under their canonical keys in row order.
    juce::var toJson() const;

    // Lower-case SHA-256 hex of the multi-line JSON text of toJson().
    juce::String getRevision() const;
};

// The MIDI channel playback sends a row on: the kit's channel for the row,
// or 1 when there is no kit, the kit has no such row or its channel lies
// outside 1-16.
int rowChannelOf (const DeviceProfile* profile, Kadro::Instrument instrument);

// Label given to a candidate note that a kit file lists without a label:
// the note name with sharps and octave, middle C (60) being C3; empty for
// notes outside 0-127.
juce::String generatedNoteLabel (int note);

// Per-row note orders of factory kits as earlier versions shipped them, used
// to interpret saved per-row note-layer flags that came without their notes.
// Rows in Kadro::Instrument order.
using LegacyNoteOrder = std::array<std::vector<int>, 6>;
const std::map<juce::String, LegacyNoteOrder>& legacyFactoryNoteOrder();
} // namespace DeviceProfiles
