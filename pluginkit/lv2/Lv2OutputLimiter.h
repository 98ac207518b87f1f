#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <vector>

namespace mirale
{
// Stands between JUCE's LV2 layer and the host's output sequence.
//
// JUCE writes each output event without checking that it fit: an event larger
// than the room left (a big sysex passing through) leaves a header that
// claims bytes past the end of the host's buffer, and on small buffers events
// are left half written over stale bytes. So JUCE writes into a buffer of our
// own, large enough for everything it can produce, and this class then copies
// the events into the host's buffer within the capacity the host announced:
//
//  - an event that does not fit is dropped whole, never cut;
//  - when room is short, events that end notes (note-offs, including note-ons
//    of velocity 0, and the all-notes-off and all-sound-off controllers) get
//    the room first, so that a note never sticks downstream while room for
//    its end was left; everything else follows in time order;
//  - the events that are kept stay in JUCE's order.
//
// The host's capacity is the size of the atom:Chunk it put into the buffer
// before run(): the bytes after the atom header that the plug-in may fill. A
// capacity too small for even an empty sequence gets a null atom.
//
// Real-time safe: all storage is reserved up front; nothing allocates after
// construction.
class Lv2OutputLimiter
{
public:
    // Room beyond the host's sequence size for what the processor adds to
    // the events passing through (notes, parameter changes).
    static constexpr uint32_t generatedEventBytes = 64u * 1024;

    // The inner buffer when the host names no sequence size.
    static constexpr uint32_t defaultSequenceBytes = 64u * 1024;

    // innerCapacityBytes: size of the buffer JUCE writes into (whole atom).
    Lv2OutputLimiter (const LV2_URID_Map& map, uint32_t innerCapacityBytes);

    // The inner buffer's size for a host: its sequence size option (bufsz:
    // sequenceSize), or defaultSequenceBytes, plus generatedEventBytes.
    static uint32_t innerCapacityFor (const LV2_Feature* const* features, const LV2_URID_Map& map);

    // The buffer to connect the wrapped plug-in's output port to.
    LV2_Atom_Sequence* innerBuffer() noexcept { return reinterpret_cast<LV2_Atom_Sequence*> (inner.data()); }

    // Before the wrapped plug-in runs: the whole inner buffer is free space.
    void prepareInner() noexcept;

    // After it ran: writes its events into the host's sequence (nothing when
    // host is null).
    void writeTo (LV2_Atom_Sequence* host) noexcept;

    struct BlockCounts
    {
        uint32_t kept = 0;
        uint32_t dropped = 0;
    };

    // What the last writeTo kept and dropped.
    BlockCounts lastBlock() const noexcept { return counts; }

private:
    struct EventRef
    {
        uint32_t offset;    // from the inner buffer's start
        uint32_t bytes;     // time stamp, atom header and body, padded to 8
        bool endsNotes;
        bool keep;
    };

    bool endsNotes (const LV2_Atom_Event& event) const noexcept;

    LV2_URID midiEvent = 0;
    LV2_URID atomSequence = 0;
    std::vector<uint64_t> inner; // 8-byte aligned
    std::vector<EventRef> events;
    BlockCounts counts;
};
} // namespace mirale
