/*
 * Keeps note counters from the host's incoming MIDI. scanIncomingMidi decodes each block's channel
 * messages and hands them to noteOn, noteOff or endAllNotesOfChannel. Those update a per-channel
 * held count that only the audio thread owns, and mirror each change into an atomic per-note
 * total. getSnapshot turns those totals into held flags and copies the note-on counters and the
 * packed last note-on. resetHeldNotes clears only the held state.
 */
#include "engine/HostMidiNoteActivity.h"

HostMidiNoteActivity::HostMidiNoteActivity() noexcept
{
    // heldCounts has no initialiser in the class, so it is zeroed here before any block is
    // scanned.
    for (auto& channel : heldCounts)
        for (auto& count : channel)
            count = 0;

    for (int note = 0; note < numNotes; ++note)
    {
        heldTotals[note].store (0, std::memory_order_relaxed);
        noteOnCounts[note].store (0, std::memory_order_relaxed);
    }
}

void HostMidiNoteActivity::scanIncomingMidi (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        // Note and controller messages are three bytes long, so a shorter event can be neither and
        // is skipped.
        if (event.numBytes < 3)
            continue;

        const auto* data = event.data;
        const int status = data[0];

        // Channel voice messages only (0x80-0xEF); system messages such as
        // SysEx are skipped.
        if (status < 0x80 || status > 0xef)
            continue;

        const int type = status & 0xf0;
        const int channelIndex = status & 0x0f;

        if (type == 0x90 || type == 0x80)
        {
            const int note = data[1];

            // data[1] is a byte, so it can reach 255, and only notes below numNotes have a
            // counter.
            if (note >= numNotes)
                continue;

            // A note-on with velocity 0 is a note-off.
            if (type == 0x90 && data[2] > 0)
                noteOn (channelIndex, note);
            else
                noteOff (channelIndex, note);
        }
        else if (type == 0xb0 && (data[1] == 120 || data[1] == 123))
        {
            // All Sound Off and All Notes Off end every note of the channel.
            endAllNotesOfChannel (channelIndex);
        }
    }
}

void HostMidiNoteActivity::noteOn (int channelIndex, int note) noexcept
{
    auto& count = heldCounts[channelIndex][note];

    // The held total must always equal the sum of the per-channel counts, or
    // the note would stay lit after its note-offs: a saturated count takes
    // neither increment.
    if (count < maxHeldCount)
    {
        ++count;
        heldTotals[note].fetch_add (1, std::memory_order_relaxed);
    }

    noteOnCounts[note].fetch_add (1, std::memory_order_relaxed);

    // The sequence skips 0 when it wraps, so a snapshot's lastSequence of 0 can only mean no
    // note-on yet. For example, 0xFFFFFFFF plus one gives 1.
    if (++noteOnSequence == 0)
        noteOnSequence = 1;

    // Sequence 5 with note 36 packs to 5 * 256 + 36 = 1316.
    lastNoteWord.store ((static_cast<std::uint64_t> (noteOnSequence) << 8) | static_cast<std::uint64_t> (note),
                        std::memory_order_relaxed);
}

void HostMidiNoteActivity::noteOff (int channelIndex, int note) noexcept
{
    auto& count = heldCounts[channelIndex][note];

    // A note-off with no matching note-on on that channel changes nothing, so stray note-offs
    // never push a total below zero.
    if (count > 0)
    {
        --count;
        heldTotals[note].fetch_sub (1, std::memory_order_relaxed);
    }
}

void HostMidiNoteActivity::endAllNotesOfChannel (int channelIndex) noexcept
{
    for (int note = 0; note < numNotes; ++note)
    {
        auto& count = heldCounts[channelIndex][note];

        if (count > 0)
        {
            // Only this channel's count comes off the total, so the same note held on another
            // channel stays lit.
            heldTotals[note].fetch_sub (count, std::memory_order_relaxed);
            count = 0;
        }
    }
}

void HostMidiNoteActivity::resetHeldNotes() noexcept
{
    for (auto& channel : heldCounts)
        for (auto& count : channel)
            count = 0;

    for (auto& total : heldTotals)
        total.store (0, std::memory_order_relaxed);
}

HostMidiNoteActivity::Snapshot HostMidiNoteActivity::getSnapshot() const noexcept
{
    Snapshot snapshot {};

    for (int note = 0; note < numNotes; ++note)
    {
        snapshot.held[note] = heldTotals[note].load (std::memory_order_relaxed) != 0;
        snapshot.noteOnCounts[note] = noteOnCounts[note].load (std::memory_order_relaxed);
    }

    const auto word = lastNoteWord.load (std::memory_order_relaxed);
    snapshot.lastSequence = static_cast<std::uint32_t> (word >> 8);
    // Before the first note-on the word is 0. The sequence is then 0 and the note is reported as
    // -1, not taken from the low bits.
    snapshot.lastNote = snapshot.lastSequence != 0 ? static_cast<int> (word & 0x7f) : -1;
    return snapshot;
}
