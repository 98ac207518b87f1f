#pragma once

#include "model/Limits.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// Counters of the notes the host sends into the plug-in, for the kit editor's
// note lights. The audio thread is the only writer: it scans each block's
// incoming MIDI before anything else happens in the block. The message thread
// reads a copy through getSnapshot() without locks.
class HostMidiNoteActivity
{
public:
    static constexpr int numChannels = Kadro::Limits::maxChannel;
    static constexpr int numNotes = Kadro::Limits::noteCount;
    static constexpr std::uint16_t maxHeldCount = 65535;

    // A plain copy of the counters. It is not one consistent cut across notes:
    // counters read later may already include notes of a newer block.
    struct Snapshot
    {
        bool held[numNotes];         // the note is held on at least one channel
        int noteOnCounts[numNotes];  // note-ons seen per note (wraps)
        int lastNote;                // note of the latest note-on, -1 before the first
        std::uint32_t lastSequence;  // sequence number of that note-on, 0 before the first
    };

    HostMidiNoteActivity() noexcept;

    HostMidiNoteActivity (const HostMidiNoteActivity&) = delete;
    HostMidiNoteActivity& operator= (const HostMidiNoteActivity&) = delete;

    // Audio thread: counts every note-on, note-off and All Sound Off / All
    // Notes Off controller of the block. The buffer is only read.
    void scanIncomingMidi (const juce::MidiBuffer& midi) noexcept;

    // Forgets every held note (per-channel counts and per-note totals); the
    // note-on counters, the sequence and the last note stay. Called while the
    // audio thread is not processing (prepareToPlay, releaseResources).
    void resetHeldNotes() noexcept;

    // Any thread: a copy of the counters, read without locks.
    Snapshot getSnapshot() const noexcept;

private:
    void noteOn (int channelIndex, int note) noexcept;
    void noteOff (int channelIndex, int note) noexcept;
    void endAllNotesOfChannel (int channelIndex) noexcept;

    // Audio thread only.
    std::uint16_t heldCounts[numChannels][numNotes];
    std::uint32_t noteOnSequence = 0;

    // Written by the audio thread, read by the snapshot.
    std::atomic<int> heldTotals[numNotes];
    std::atomic<int> noteOnCounts[numNotes];
    // noteOnSequence * 256 + note of the latest note-on, stored as one word so
    // that a reader always sees a note with its own sequence number.
    std::atomic<std::uint64_t> lastNoteWord { 0 };
};
