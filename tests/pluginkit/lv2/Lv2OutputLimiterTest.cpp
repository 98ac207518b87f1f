#include "pluginkit/lv2/Lv2OutputLimiter.h"

#include "support/TestUridMap.h"

#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using KadroTest::UridMap;

// One event the wrapped plug-in writes: MIDI bytes, or (empty bytes) a small
// object atom as JUCE writes for a parameter change.
struct Out
{
    int64_t frame;
    std::vector<uint8_t> midi;
};

std::vector<uint8_t> noteOn (int note) { return { 0x99, (uint8_t) note, 100 }; }
std::vector<uint8_t> noteOff (int note) { return { 0x89, (uint8_t) note, 0 }; }
std::vector<uint8_t> sysex (size_t size)
{
    std::vector<uint8_t> bytes (size, 0x11);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// Bytes one event takes in a sequence.
uint32_t costOf (const Out& e) { return (uint32_t) ((sizeof (LV2_Atom_Event) + (e.midi.empty() ? 32 : e.midi.size()) + 7) & ~7u); }

class LimiterFixture
{
public:
    explicit LimiterFixture (uint32_t innerBytes = 64 * 1024) : limiter (map.feature, innerBytes) {}

    // Writes the events into the inner buffer as JUCE's layer does, with a
    // forge bounded by the atom size it finds there.
    void writeInner (const std::vector<Out>& events)
    {
        limiter.prepareInner();
        auto* seq = limiter.innerBuffer();
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map.feature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (seq), seq->atom.size);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head (&forge, &frame, 0);
        for (const auto& e : events)
        {
            lv2_atom_forge_frame_time (&forge, e.frame);
            if (e.midi.empty())
            {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object (&forge, &object, 0, map ("urn:test:Change"));
                lv2_atom_forge_key (&forge, map ("urn:test:value"));
                lv2_atom_forge_float (&forge, 0.5f);
                lv2_atom_forge_pop (&forge, &object);
            }
            else
            {
                lv2_atom_forge_atom (&forge, (uint32_t) e.midi.size(), map (LV2_MIDI__MidiEvent));
                lv2_atom_forge_write (&forge, e.midi.data(), (uint32_t) e.midi.size());
            }
        }
        lv2_atom_forge_pop (&forge, &frame);
    }

    // Runs the limiter into a host buffer of that capacity (after its atom
    // header, followed by guard words) and reads back what it wrote.
    struct Result
    {
        bool wellFormed = true;
        bool isSequence = false;
        uint32_t claimed = 0;
        std::vector<Out> kept;
    };

    Result runInto (uint32_t capacity)
    {
        constexpr uint64_t guard = 0x5A5A5A5A5A5A5A5Aull;
        const size_t words = (sizeof (LV2_Atom) + capacity + 7) / 8;
        std::vector<uint64_t> host (words + 4, guard);
        std::memset (host.data() + 1, 0xEE, words * 8 - 8);
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (host.data());
        seq->atom.size = capacity;
        seq->atom.type = map (LV2_ATOM__Chunk);

        limiter.writeTo (seq);

        Result r;
        for (size_t i = words; i < host.size(); ++i)
            r.wellFormed = r.wellFormed && host[i] == guard;

        r.claimed = seq->atom.size;
        r.isSequence = seq->atom.type == map (LV2_ATOM__Sequence);
        if (! r.isSequence)
            return r;

        r.wellFormed = r.wellFormed && seq->atom.size <= capacity && seq->atom.size >= sizeof (LV2_Atom_Sequence_Body);
        LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
        {
            const auto end = reinterpret_cast<const uint8_t*> (&seq->body) + seq->atom.size;
            const auto* bodyEnd = reinterpret_cast<const uint8_t*> (ev + 1) + ev->body.size;
            if (bodyEnd > end)
            {
                r.wellFormed = false;
                break;
            }
            const auto* bytes = reinterpret_cast<const uint8_t*> (ev + 1);
            r.kept.push_back ({ ev->time.frames,
                                ev->body.type == map (LV2_MIDI__MidiEvent) ? std::vector<uint8_t> (bytes, bytes + ev->body.size)
                                                                           : std::vector<uint8_t>() });
        }
        return r;
    }

    UridMap map;
    mirale::Lv2OutputLimiter limiter;
};

bool sameEvents (const std::vector<Out>& a, const std::vector<Out>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].frame != b[i].frame || a[i].midi != b[i].midi)
            return false;
    return true;
}

std::vector<Out> pick (const std::vector<Out>& events, const std::vector<size_t>& indices)
{
    std::vector<Out> out;
    for (const auto i : indices)
        out.push_back (events[i]);
    return out;
}

// A block as a plug-in writes it: a parameter change, a sysex passing
// through, the end of the previous notes and new notes.
const std::vector<Out> block {
    { 0, {} },                 // 0: parameter change (48 bytes)
    { 0, sysex (1000) },       // 1: 1016 bytes
    { 10, noteOff (36) },      // 2: 24 bytes
    { 10, noteOn (36) },       // 3
    { 10, noteOff (38) },      // 4
    { 10, noteOn (38) },       // 5
    { 20, { 0xB9, 123, 0 } },  // 6: all notes off (ends notes)
    { 30, { 0x99, 42, 0 } },   // 7: note-on of velocity 0 (ends notes)
    { 40, noteOn (42) },       // 8
};

TEST (Lv2OutputLimiter, KeepsWholeEventsWithinTheCapacityNoteEndsFirst)
{
    // room = capacity − 8; note ends (2, 4, 6, 7) take 24 bytes each.
    struct Case
    {
        uint32_t capacity;
        std::vector<size_t> kept;
    };
    const Case cases[] {
        { 8, {} },
        { 24, {} },                                  // room 16: not even one event
        { 32, { 2 } },                               // room 24: the first note end
        { 56, { 2, 4 } },
        { 104, { 2, 4, 6, 7 } },                     // room 96: exactly the four note ends
        { 152, { 0, 2, 4, 6, 7 } },                  // then the parameter change (48)
        { 176, { 0, 2, 3, 4, 6, 7 } },               // then the rest in time order
        { 1000, { 0, 2, 3, 4, 5, 6, 7, 8 } },        // everything but the sysex
        { 1500, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } },
    };

    LimiterFixture f;
    f.writeInner (block);
    uint32_t total = 8;
    for (const auto& e : block)
        total += costOf (e);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("capacity " + std::to_string (c.capacity));
        const auto r = f.runInto (c.capacity);
        EXPECT_TRUE (r.wellFormed);
        ASSERT_TRUE (r.isSequence);
        EXPECT_TRUE (sameEvents (r.kept, pick (block, c.kept)));
        EXPECT_EQ (f.limiter.lastBlock().kept, c.kept.size());
        EXPECT_EQ (f.limiter.lastBlock().dropped, block.size() - c.kept.size());
        EXPECT_LE (r.claimed, c.capacity);
    }

    // Exactly enough room keeps everything; one byte less drops the last
    // event, the first that no longer fits.
    EXPECT_EQ (f.runInto (total).kept.size(), block.size());
    EXPECT_EQ (f.runInto (total - 1).kept.size(), block.size() - 1);
}

TEST (Lv2OutputLimiter, CapacitiesTooSmallForASequenceGetANullAtom)
{
    LimiterFixture f;
    f.writeInner (block);
    for (const uint32_t capacity : { 0u, 4u, 7u })
    {
        SCOPED_TRACE (capacity);
        const auto r = f.runInto (capacity);
        EXPECT_TRUE (r.wellFormed);
        EXPECT_FALSE (r.isSequence);
        EXPECT_EQ (r.claimed, 0u);
    }

    // Without a host buffer nothing is written, and nothing breaks.
    f.limiter.writeTo (nullptr);
    EXPECT_EQ (f.limiter.lastBlock().kept, 0u);
}

// When the wrapped plug-in ran out of room itself, its last event claims
// bytes it never wrote: only the whole events before it are handed on.
TEST (Lv2OutputLimiter, AnEventCutShortInTheInnerBufferEndsTheEvents)
{
    LimiterFixture f (4096);
    const std::vector<Out> events { { 0, noteOff (36) }, { 1, noteOn (36) }, { 2, sysex (5000) }, { 3, noteOff (38) } };
    f.writeInner (events);

    const auto r = f.runInto (64 * 1024);
    EXPECT_TRUE (r.wellFormed);
    EXPECT_TRUE (sameEvents (r.kept, pick (events, { 0, 1 })));

    // Nothing written at all (the plug-in did not run): an empty sequence.
    f.limiter.prepareInner();
    const auto empty = f.runInto (64);
    EXPECT_TRUE (empty.isSequence);
    EXPECT_EQ (empty.claimed, sizeof (LV2_Atom_Sequence_Body));
}

TEST (Lv2OutputLimiter, InnerBufferFollowsTheHostsSequenceSize)
{
    UridMap map;
    int32_t sequenceSize = 1 << 20;
    LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), map (LV2_ATOM__Int), &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    const LV2_Feature* features[] { &optionsFeature, nullptr };
    const LV2_Feature* none[] { nullptr };

    using L = mirale::Lv2OutputLimiter;
    EXPECT_EQ (L::innerCapacityFor (features, map.feature), (1u << 20) + L::generatedEventBytes);
    EXPECT_EQ (L::innerCapacityFor (none, map.feature), L::defaultSequenceBytes + L::generatedEventBytes);

    sequenceSize = -5;
    EXPECT_EQ (L::innerCapacityFor (features, map.feature), L::defaultSequenceBytes + L::generatedEventBytes);
}
} // namespace
