/*
 * Gives JUCE an inner buffer of 64-bit words to write its output sequence into; prepareInner
 * resets its header before each run. writeTo collects the whole events JUCE wrote and copies them
 * into the host's sequence within the host's capacity. When not everything fits, note-ending
 * events take the room first. innerCapacityFor sizes the inner buffer from the host's sequenceSize
 * option, and counts records how many events were kept and dropped.
 */
#include "pluginkit/lv2/Lv2OutputLimiter.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cstring>

namespace mirale
{
namespace
{
// Rounds up to a multiple of 8, the alignment of atom events: 13 becomes 16, and 16 stays 16.
constexpr uint32_t padded (uint32_t size) noexcept { return (size + 7u) & ~7u; }

constexpr uint32_t sequenceHeaderBytes = (uint32_t) sizeof (LV2_Atom_Sequence);
constexpr uint32_t eventHeaderBytes = (uint32_t) sizeof (LV2_Atom_Event);

// The inner buffer never grows beyond this, whatever the host claims.
constexpr uint32_t maxInnerBytes = 16u * 1024 * 1024;
} // namespace

Lv2OutputLimiter::Lv2OutputLimiter (const LV2_URID_Map& map, uint32_t innerCapacityBytes)
{
    midiEvent = map.map (map.handle, LV2_MIDI__MidiEvent);
    atomSequence = map.map (map.handle, LV2_ATOM__Sequence);

    // The capacity is clamped to between 4096 bytes and 16 MiB, then padded: 10001 becomes 10008
    // bytes, or 1251 words. events is reserved for the most header-only events that can fit, and
    // writeTo's walk stops at that capacity, so it never reallocates.
    const auto bytes = padded (std::clamp<uint32_t> (innerCapacityBytes, 4096u, maxInnerBytes));
    inner.assign (bytes / sizeof (uint64_t), 0);
    events.reserve ((bytes - sequenceHeaderBytes) / eventHeaderBytes);
    prepareInner();
}

// Takes the largest well-formed sequenceSize option (an Int of 4 bytes, with negatives counting as
// 0), never below defaultSequenceBytes. It adds generatedEventBytes and caps the result at
// maxInnerBytes. An options list ends at key 0.
uint32_t Lv2OutputLimiter::innerCapacityFor (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    uint32_t sequenceBytes = defaultSequenceBytes;

    const auto sequenceSize = map.map (map.handle, LV2_BUF_SIZE__sequenceSize);
    const auto atomInt = map.map (map.handle, LV2_ATOM__Int);

    for (auto f = features; f != nullptr && *f != nullptr; ++f)
    {
        if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) != 0 || (*f)->data == nullptr)
            continue;

        for (auto* option = static_cast<const LV2_Options_Option*> ((*f)->data); option->key != 0; ++option)
            if (option->key == sequenceSize && option->type == atomInt && option->size == sizeof (int32_t)
                && option->value != nullptr)
                sequenceBytes = std::max (sequenceBytes, (uint32_t) std::max (0, *static_cast<const int32_t*> (option->value)));
    }

    return std::min (maxInnerBytes, sequenceBytes + generatedEventBytes);
}

void Lv2OutputLimiter::prepareInner() noexcept
{
    // JUCE's layer takes the atom's size as the whole buffer's size.
    auto* atom = reinterpret_cast<LV2_Atom*> (inner.data());
    atom->size = (uint32_t) (inner.size() * sizeof (uint64_t));
    // A zero type means writeTo ignores the buffer unless JUCE wrote a sequence into it during the
    // run.
    atom->type = 0;
}

// Masking with 0xF0 drops the channel, so 0x93 counts as a note-on. Note-off, note-on with
// velocity 0, and controllers 120 and 123 (all sound off, all notes off) are the events that end
// notes.
bool Lv2OutputLimiter::endsNotes (const LV2_Atom_Event& event) const noexcept
{
    if (event.body.type != midiEvent || event.body.size == 0)
        return false;

    const auto* bytes = reinterpret_cast<const uint8_t*> (&event + 1);
    const auto status = bytes[0] & 0xF0;

    if (status == 0x80)
        return true;
    if (status == 0x90)
        return event.body.size >= 3 && bytes[2] == 0;
    if (status == 0xB0)
        return event.body.size >= 3 && (bytes[1] == 120 || bytes[1] == 123);
    return false;
}

void Lv2OutputLimiter::writeTo (LV2_Atom_Sequence* host) noexcept
{
    // Reset on every call, so with no host buffer counts stay zero.
    counts = {};
    events.clear();

    // What JUCE wrote: whole events only. An event whose header claims more
    // than was written (JUCE ran out of room) ends the walk.
    const auto* base = reinterpret_cast<const uint8_t*> (inner.data());
    const auto innerBytes = (uint32_t) (inner.size() * sizeof (uint64_t));
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (base);

    if (sequence->atom.type == atomSequence && sequence->atom.size >= sizeof (LV2_Atom_Sequence_Body))
    {
        // The end is limited to the buffer's size, so a claimed size larger than the buffer cannot
        // lead the walk past it.
        const auto end = (uint32_t) std::min<uint64_t> ((uint64_t) sizeof (LV2_Atom) + sequence->atom.size, innerBytes);

        for (uint32_t offset = sequenceHeaderBytes; offset + eventHeaderBytes <= end && events.size() < events.capacity();)
        {
            const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (base + offset);
            const auto whole = (uint64_t) eventHeaderBytes + event.body.size;
            if (offset + whole > end)
                break;

            events.push_back ({ offset, padded ((uint32_t) whole), endsNotes (event), false });
            offset += padded ((uint32_t) whole);
        }
    }

    if (host == nullptr)
        return;

    // The host's atom.size arrives holding its buffer's capacity. A capacity too small for even a
    // sequence body gives an empty atom, and every event is dropped.
    const uint32_t capacity = host->atom.size;
    if (capacity < sizeof (LV2_Atom_Sequence_Body))
    {
        host->atom.size = 0;
        host->atom.type = 0;
        counts.dropped = (uint32_t) events.size();
        return;
    }

    // Events that end notes get the room first, then the rest in order;
    // whatever does not fit is left out whole.
    uint32_t room = capacity - (uint32_t) sizeof (LV2_Atom_Sequence_Body);
    uint64_t total = 0;
    for (const auto& event : events)
        total += event.bytes;

    if (total <= room)
    {
        // Everything fits (the usual case): all of it goes, in order.
        for (auto& event : events)
            event.keep = true;
    }
    else
    {
        // Example: with 56 bytes of room, a 24-byte note-off and a 40-byte note-on do not both
        // fit. The first pass keeps the note-off and leaves 32 bytes, so the second pass drops the
        // note-on.
        for (const bool noteEnds : { true, false })
            for (auto& event : events)
                if (event.endsNotes == noteEnds && event.bytes <= room)
                {
                    event.keep = true;
                    room -= event.bytes;
                }
    }

    // Kept events are written in their original order, not in priority order, so their times stay
    // ascending. The padding after each event is zeroed.
    auto* out = reinterpret_cast<uint8_t*> (host);
    uint32_t written = sequenceHeaderBytes;

    for (const auto& event : events)
    {
        if (! event.keep)
        {
            ++counts.dropped;
            continue;
        }

        const auto& source = *reinterpret_cast<const LV2_Atom_Event*> (base + event.offset);
        const auto whole = eventHeaderBytes + source.body.size;
        std::memcpy (out + written, &source, whole);
        std::memset (out + written + whole, 0, event.bytes - whole);
        written += event.bytes;
        ++counts.kept;
    }

    host->atom.type = atomSequence;
    // The atom's size excludes its own 8-byte header: one 24-byte event gives 16 + 24 = 40 bytes
    // written and a size of 32.
    host->atom.size = written - (uint32_t) sizeof (LV2_Atom);
    host->body.unit = 0;
    host->body.pad = 0;
}
} // namespace mirale
