#pragma once

#include "engine/PatternEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// One note of an exported MIDI file, in ticks from the start of the file.
struct MidiTriggerEvent
{
    std::int32_t startTick = 0; // note-on
    std::int32_t endTick = 0;   // last tick the note covers when notes are one step long
    std::int32_t channel = 1;   // 1-16
    std::int32_t note = 0;      // 0-127
    std::int32_t velocity = 1;  // 1-127
};

// Strict order of triggers: start tick, then channel, then note. The end tick
// and the velocity take no part.
bool midiTriggerLess (const MidiTriggerEvent& a, const MidiTriggerEvent& b) noexcept;

// Sorts the triggers and merges every run with the same start tick, channel
// and note into one trigger with the largest velocity and the largest end
// tick of the run, so the result does not depend on the order of equal keys.
void sortAndDedupeMidiTriggers (std::vector<MidiTriggerEvent>& triggers);

// Renders the active section of a project as a Standard MIDI File (format 1,
// one track, 960 ticks per quarter note, no tempo or meter events).
//
// The file is a plain rendering of the written pattern data: chain order,
// pattern and section repeats, the kit's notes, channels and note layers, the
// octave offset, ratchets and the hi-hat velocity level. Everything that only
// shapes live playback (chances, chaos, humanize, drift, speed, fill, mutes)
// is left out, so two exports of the same project and kit are byte-identical.
//
// The live engine is only read through its snapshot getters (and its octave
// offset); rendering happens in a scratch PatternEngine owned by the call.
// Runs on the message thread.
class MidiFileBuilder
{
public:
    static constexpr int ticksPerQuarterNote = 960;
    static constexpr int ticksPerStep = 240;   // a sixteenth note
    static constexpr int stepsPerPass = 16;
    static constexpr int ticksPerPass = ticksPerStep * stepsPerPass; // one 4/4 bar

    // Row values meaning "all six rows".
    static constexpr int allRows = -1;
    static constexpr int allRowsAlternative = -2;

    explicit MidiFileBuilder (const PatternEngine& liveEngine) noexcept : live (liveEngine) {}

    // Writes the active section into `directory` and returns the file, or an
    // empty File when it could not be written (the target is then left as it
    // was and no partial file remains).
    //
    // row 0-5 renders one row (BD, SN, D1, D2, CH, OH); -1 or -2 all six;
    // any other value renders nothing, giving a file with only End of Track.
    // held: each note lasts until the next hit of the same channel and note
    // (or the end of the section) instead of one step or sub-hit.
    //
    // The name is the active section's name made legal ("Section N" when
    // that leaves nothing), for one row followed by " - " and the row's name,
    // then ".mid". The bytes go to a hidden temporary file in the same folder
    // that is then renamed over the target.
    juce::File createMidiFile (const juce::File& directory, int row, bool held) const;

    // The file name createMidiFile uses for this row.
    juce::String getFileName (int row) const;

    // The track for a sorted and merged trigger list: note-ons and note-offs
    // (held or one step long), matched pairs, and End of Track last, at the
    // later of the section's length and the last note event.
    static juce::MidiMessageSequence buildSequence (const std::vector<MidiTriggerEvent>& sortedTriggers,
                                                    bool held,
                                                    int sectionLengthTicks);

private:
    // Renders every pass of the active section; sets the section's length.
    std::vector<MidiTriggerEvent> renderSection (int row, int& sectionLengthTicks) const;

    const PatternEngine& live;
};
